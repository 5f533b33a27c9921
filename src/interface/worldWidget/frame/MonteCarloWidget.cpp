#include "interface/worldWidget/frame/MonteCarloWidget.h"

#include "ui_MonteCarloForm.h"

#include "interface/workers/MonteCarloRun.h"

#include "core/Logger.h"
#include "widgets/RefusedTexts.h"
#include "widgets/SpinBox.h"
#include "widgets/WorldAccessor.h"
#include "world/AngularSubsampling.h"
#include "world/SettingLimits.h"
#include "world/World.h"

#include <QCheckBox>
#include <QEvent>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>

MonteCarloWidget::MonteCarloWidget(World* world, QWidget* parent)
    : QWidget(parent), world(world), ui(std::make_unique<Ui::MonteCarloForm>()) {
    ui->setupUi(this);
    // Never shown: the panel offers no phase-space file, the hidden box only mirrors the World's setting.
    ui->savePhaseSpaceCheckBox->hide();
    configureEntries();
    connectEntries();
    connectButtons();
    updateUI();
}

MonteCarloWidget::~MonteCarloWidget() = default;

void MonteCarloWidget::configureEntries() {
    for (SpinBox* entry : findChildren<SpinBox*>()) {
        entry->setSignificantDigits(2);
        entry->setMinimumWidth(30);
    }
    ui->NparticlesSpinBox->setNotation(SpinBox::PositiveIntegerCompact);
    ui->NparticlesSpinBox->setStepType(QAbstractSpinBox::AdaptiveDecimalStepType);
    ui->NparticlesSpinBox->setMinimum(false, 1.0);
    ui->NparticlesSpinBox->setMaximum(false, 1e12);

    ui->angularSubsamplingSpinBox->setNotation(SpinBox::PositiveInteger);
    ui->angularSubsamplingSpinBox->setMinimum(false, 1.0);

    ui->NpreviewParticlesSpinBox->setNotation(SpinBox::PositiveInteger);
    ui->NpreviewParticlesSpinBox->setMinimum(false, 1.0);
    ui->NpreviewParticlesSpinBox->setMaximum(false, 10000.0);

    ui->seedSpinBox->setNotation(SpinBox::PositiveInteger);
    ui->seedSpinBox->setMinimum(false, 0.0);
    ui->seedSpinBox->setMaximum(false, 4294967295.0);

    ui->scatterBlurSpinBox->setNotation(SpinBox::SiPrefix);
    ui->scatterBlurSpinBox->setStepType(QAbstractSpinBox::AdaptiveDecimalStepType);
    ui->scatterBlurSpinBox->setUnit("m");
    ui->scatterBlurSpinBox->setMinimum(false, 0.0);
    ui->scatterBlurSpinBox->setMaximum(false, settinglimits::detailLength);

    ui->scatterScalingSpinBox->setNotation(SpinBox::Automatic);
    ui->scatterScalingSpinBox->setStepType(QAbstractSpinBox::AdaptiveDecimalStepType);
    ui->scatterScalingSpinBox->setMinimum(false, std::numeric_limits<float>::min());
    ui->scatterScalingSpinBox->setMaximum(false, settinglimits::scatterScaling);

    ui->maxScattersSpinBox->setNotation(SpinBox::Integer);
    // The engine keeps the limit in one signed byte: -1 (no limit) to 127. A larger limit would wrap (200 to
    // -56, that is no limit; 256 to 0).
    ui->maxScattersSpinBox->setMinimum(false, -1.0);
    ui->maxScattersSpinBox->setMaximum(false, 127.0);
}

void MonteCarloWidget::connectEntries() {
    const auto valueChanged = QOverload<double>::of(&SpinBox::valueChanged);
    connect(ui->enableScatterSimulationCheckBox, &QCheckBox::clicked, this, [this](bool checked) {
        if (!WorldAccessor::confirmProjectionsDeletion(*world)) {
            const QSignalBlocker blocker(ui->enableScatterSimulationCheckBox);
            ui->enableScatterSimulationCheckBox->setChecked(world->scatterSimulationEnabled);
            return;
        }
        world->scatterSimulationEnabled = checked;
        WorldAccessor::emitOtherParamsModified();
    });
    connect(ui->angularSubsamplingSpinBox, valueChanged, this, [this](double value) {
        if (!WorldAccessor::confirmProjectionsDeletion(*world)) {
            ui->angularSubsamplingSpinBox->showWorldValue(angularSubsampling(*world));
            return;
        }
        world->monteCarlo.angularSubsampling = static_cast<int>(value);
        WorldAccessor::emitOtherParamsModified();
    });
    connect(ui->NparticlesSpinBox, valueChanged, this, [this](double value) {
        world->monteCarlo.Nparticles = static_cast<std::int64_t>(value);
        // The automatic scaling and blur follow the photons the run transports.
        showRunPhotons();
        showRunScaling();
        showRunBlur();
        WorldAccessor::emitMCSParamsModified();
    });
    connect(ui->NpreviewParticlesSpinBox, valueChanged, this, [this](double value) {
        world->monteCarlo.NdrawnPhotons = static_cast<std::int64_t>(value);
        WorldAccessor::emitMCSParamsModified();
    });
    // The low 32 bits: a seed above 2^31 - 1 reads back negative where it is taken as a signed int.
    connect(ui->seedSpinBox, valueChanged, this, [this](double value) {
        world->monteCarlo.seed = static_cast<std::uint32_t>(static_cast<std::int64_t>(value));
        WorldAccessor::emitMCSParamsModified();
    });
    connect(ui->scatterBlurSpinBox, valueChanged, this, [this](double fwhm) {
        world->monteCarlo.scatterBlur = fwhm / fwhmPerSigma;
        WorldAccessor::emitMCSParamsModified();
    });
    // Switched either way, the automatic value is kept: Auto off goes on with the blur the run used.
    connect(ui->autoScatterBlurCheckBox, &QCheckBox::clicked, this, [this](bool checked) {
        world->monteCarlo.autoScatterBlur = true;
        world->monteCarlo.scatterBlur = world->getScatterBlur();
        world->monteCarlo.autoScatterBlur = checked;
        showRunBlur();
        ui->scatterBlurSpinBox->setEnabled(!checked);
        WorldAccessor::emitMCSParamsModified();
    });
    connect(ui->scatterScalingSpinBox, valueChanged, this, [this](double value) {
        world->monteCarlo.scaling = value;
        showRunScaling();
        WorldAccessor::emitMCSParamsModified();
    });
    connect(ui->autoScatterScalingCheckBox, &QCheckBox::clicked, this, [this](bool checked) {
        // Switched either way, the automatic value is kept where it can be computed.
        world->monteCarlo.autoScaling = true;
        if (const std::optional<double> scaling = automaticScaling()) {
            world->monteCarlo.scaling = *scaling;
        }
        world->monteCarlo.autoScaling = checked;
        showRunScaling();
        ui->scatterScalingSpinBox->setEnabled(!checked);
        WorldAccessor::emitMCSParamsModified();
    });
    connect(ui->maxScattersSpinBox, valueChanged, this, [this](double value) {
        world->monteCarlo.maxScatter = static_cast<int>(value);
        WorldAccessor::emitMCSParamsModified();
    });
    connect(ui->savePhaseSpaceCheckBox, &QCheckBox::clicked, this, [this](bool checked) {
        world->monteCarlo.savePhaseSpace = checked;
        WorldAccessor::emitMCSParamsModified();
    });
}

void MonteCarloWidget::connectButtons() {
    // A value refused in an editor is not in the project: the run uses the value kept, said before it starts,
    // as before a tomography. The question belongs to the window: the properties panel may build this editor
    // anew while it is up (the state of an edit made just before is recorded).
    connect(ui->runSimulationButton, &QPushButton::clicked, this, [this] {
        if (RefusedTexts::confirm(window(), tr("Run the Monte Carlo simulation with the values the project holds?"),
                                  tr("Run with these values"))) {
            WorldAccessor::emitRunMonteCarlo(false, false);
        }
    });
    connect(ui->runPreviewButton, &QPushButton::clicked, this, [this] {
        if (!RefusedTexts::confirm(window(), tr("Draw the photons' trajectories with the values the project holds?"),
                                   tr("Draw with these values"))) {
            return;
        }
        WorldAccessor::emitClearMonteCarloPreview();
        WorldAccessor::emitRunMonteCarlo(true, false);
    });
    connect(ui->clearPhotonsButton, &QPushButton::clicked, this, [] { WorldAccessor::emitClearMonteCarloPreview(); });
}

// The photons the run transports, said where they are not the number asked: the engine runs passes of at most
// monteCarloPhotonsPerPassLimit photons, all of one size, and the scaling follows their sum.
void MonteCarloWidget::showRunPhotons() {
    const std::int64_t asked = world->monteCarlo.Nparticles;
    const MonteCarloPasses passes = monteCarloPasses(std::max<std::int64_t>(asked, 1));
    const bool other = passes.transported() != asked;
    const int count = static_cast<int>(std::min<std::int64_t>(passes.passes, std::numeric_limits<int>::max()));
    ui->photonsRunLabel->setVisible(other);
    ui->photonsRunLabel->setText(other ? tr("Runs %n pass(es) of %1 photons: %2 in all.", nullptr, count)
                                             .arg(passes.photonsPerPass)
                                             .arg(passes.transported())
                                       : QString());
}

// The blur the run applies: with Auto, the one the geometry gives, by the run's own function.
void MonteCarloWidget::showRunBlur() {
    ui->scatterBlurSpinBox->showWorldValue(monteCarloBlurFwhm(*world));
}

// The automatic scaling, by the run's own function from the set-up and the photons (a spectrum and a noise
// model); nothing, with the reason in the log, for a set-up that cannot give one (no photon, no flux).
std::optional<double> MonteCarloWidget::automaticScaling() const {
    try {
        return monteCarloScaling(*world, world->monteCarlo.Nparticles);
    } catch (const std::exception& error) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning)
            << "The automatic Monte Carlo scaling cannot be computed: " << error.what();
    }
    return std::nullopt;
}

// The scaling the run applies: with Auto, the automatic one; where it cannot be computed (the run would stop
// with the reason), the stored one.
void MonteCarloWidget::showRunScaling() {
    const MonteCarloSettings& settings = world->monteCarlo;
    const std::optional<double> automatic = settings.autoScaling ? automaticScaling() : std::nullopt;
    ui->scatterScalingSpinBox->showWorldValue(automatic ? *automatic : settings.scaling);
}

void MonteCarloWidget::updateUI() {
    const MonteCarloSettings& settings = world->monteCarlo;
    {
        const QSignalBlocker blocker(ui->enableScatterSimulationCheckBox);
        ui->enableScatterSimulationCheckBox->setChecked(world->scatterSimulationEnabled);
    }
    // A World value beyond an entry's limits (a subsampling chosen for a longer scan) is shown as it is, in
    // red: the entry never shows another number than the one the run will use. The subsampling's range and its
    // default follow the scan (an undo may change it while the panel is open); showing the default writes
    // nothing into the World.
    ui->NparticlesSpinBox->showWorldValue(static_cast<double>(settings.Nparticles));
    showRunPhotons();
    ui->angularSubsamplingSpinBox->setMaximum(false, maximumAngularSubsampling(world->n));
    ui->angularSubsamplingSpinBox->showWorldValue(angularSubsampling(*world));
    ui->NpreviewParticlesSpinBox->showWorldValue(static_cast<double>(settings.NdrawnPhotons));
    ui->seedSpinBox->showWorldValue(settings.seed);
    ui->scatterBlurSpinBox->setEnabled(!settings.autoScatterBlur);
    showRunBlur();
    {
        const QSignalBlocker blocker(ui->autoScatterBlurCheckBox);
        ui->autoScatterBlurCheckBox->setChecked(settings.autoScatterBlur);
    }
    ui->scatterScalingSpinBox->setEnabled(!settings.autoScaling);
    showRunScaling();
    {
        const QSignalBlocker blocker(ui->autoScatterScalingCheckBox);
        ui->autoScatterScalingCheckBox->setChecked(settings.autoScaling);
    }
    ui->maxScattersSpinBox->showWorldValue(settings.maxScatter);
    const QSignalBlocker blocker(ui->savePhaseSpaceCheckBox);
    ui->savePhaseSpaceCheckBox->setChecked(settings.savePhaseSpace);
}

void MonteCarloWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
    }
    QWidget::changeEvent(event);
}

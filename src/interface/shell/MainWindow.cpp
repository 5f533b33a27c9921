#include "interface/shell/MainWindow.h"

#include "interface/shell/AboutWidget.h"
#include "interface/shell/AdvancedSettingsDialog.h"
#include "interface/shell/GpuDevices.h"
#include "interface/shell/StartUp.h"
#include "interface/workers/ProjectLoading.h"

#include "core/Logger.h"
#include "core/widgets/WorldAccessor.h"
#include "world/DataBase.h"
#include "world/Detector.h"
#include "world/Lens.h"
#include "world/PeriodicTable.h"
#include "world/Scintillator.h"
#include "world/Screen.h"

#include <QDir>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QTranslator>

#include <boost/filesystem/path.hpp>

namespace {
constexpr int autosaveIntervalMs = 60000;
constexpr int stateTimerIntervalMs = 500;
constexpr int sceneEditorDefaultWidth = 400;
} // namespace

MainWindow::MainWindow(const QString& resourcesDir, QWidget* parent)
    : QMainWindow(parent), resourcesDir(resourcesDir), splashScreen(this) {
    QSettings settings;
    language = settings.value("language", QString()).toString();
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
        << "Current language is: " << language.toUtf8().toStdString();
    ui.setupUi(this);

    QThread::currentThread()->setPriority(QThread::HighPriority);

    userResourcesDir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/Quillon/resources";
    QDir().mkpath(userResourcesDir); // a folder that cannot be made shows up when a preset is saved there
    for (const char* kind : {"/cameras", "/lenses", "/scintillators"}) {
        QDir().mkdir(userResourcesDir + kind);
    }

    // Autosave runs every minute once the project operations are connected to this timer.
    auto* autosaveTimer = new QTimer(this);
    autosaveTimer->setInterval(autosaveIntervalMs);
    autosaveTimer->start();

    splashScreen.setPixmapAndVersion(":/icons/splashscreen.png", quillonVersionMajor, quillonVersionMinor,
                                     quillonVersionPatch);
    splashScreen.show();
    loadPhysicalData();

    createStateTimer();
    setupMenus();
    // Without a project only the project tab is usable.
    setTabsEnabled(false);

    if (settings.contains("geometry_v2")) {
        restoreGeometry(settings.value("geometry_v2").toByteArray());
    }
    if (settings.contains("windowState")) {
        restoreState(settings.value("windowState").toByteArray(), 0);
    }
    updateWindowTitle();

    splashScreen.hideProgress();
    splashScreen.hide();

    connect(this, &MainWindow::closeWindow, this, &QWidget::close);

    ui.splitter->setStretchFactor(0, 0);
    ui.splitter->setStretchFactor(1, 1);
    if (settings.contains("leftPanelSplitter")) {
        ui.splitter->restoreState(settings.value("leftPanelSplitter").toByteArray());
    } else {
        ui.splitter->setSizes({sceneEditorDefaultWidth, width() - sceneEditorDefaultWidth});
    }

    checkProcessingDevices();
}

MainWindow::~MainWindow() {
    QSettings settings;
    settings.setValue("leftPanelSplitter", ui.splitter->saveState());
    // The panels hold pointers to the World: they go first.
    delete centralWidget();
}

void MainWindow::loadPhysicalData() {
    PeriodicTable& table = PeriodicTable::getInstance(false);
    table.setProgressCallback([this](double percent, const std::string&) {
        const int done = static_cast<int>(percent);
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::trace) << "Loading elements cross sections: " << done << "%";
        splashScreen.setProgress(done);
    });
    table.load(resourcesDir.toUtf8().toStdString());
    splashScreen.setProgress(100);

    const boost::filesystem::path resources(resourcesDir.toUtf8().toStdString());
    const boost::filesystem::path userData = applicationDataPath("Tarvesk", "Quillon");
    PeriodicTable::getInstance(true).loadCompositeMaterials(resources / "elements" / "predefined_composite.csv",
                                                            userData / "elements" / "predefined_composite.csv");
    DataBase<Detector>::getInstance().load(resources / "detectors", userData / "detectors");
    DataBase<Scintillator>::getInstance().load(resources / "scintillators", userData / "scintillators");
    DataBase<Screen>::getInstance().load(resources / "cameras", userData / "cameras");
    DataBase<Lens>::getInstance().load(resources / "lenses", userData / "lenses");
}

void MainWindow::createStateTimer() {
    // Restarted by every edit; the undo history records the World when it fires.
    stateTimer = new QTimer(this);
    stateTimer->setSingleShot(true);
    stateTimer->setInterval(stateTimerIntervalMs);
}

void MainWindow::setupMenus() {
    connect(ui.actionSplashScreen, &QAction::triggered, &splashScreen, &QWidget::show);
    connect(ui.actionAbout, &QAction::triggered, this, &MainWindow::showAbout);
    connect(ui.actionQuit, &QAction::triggered, this, &QWidget::close);

    const int languageCount = static_cast<int>(translators.size());
    for (int i = 0; i <= languageCount; ++i) {
        const QString name = i == 0 ? QString("english") : translators[i - 1]->objectName();
        QAction* action = ui.menuLanguages->addAction(name);
        action->setShortcut(QKeySequence());
        action->setCheckable(true);
        action->setChecked(currentLanguageIndex == i);
    }

    connect(ui.actionAdvancedSettings, &QAction::triggered, this, &MainWindow::showAdvancedSettings);
    connect(ui.actionQuick_Start_Guide, &QAction::triggered, this, [] { WorldAccessor::emitOpenQuickStartup(); });
    connect(ui.actionUser_Manual, &QAction::triggered, this, [] { WorldAccessor::emitOpenDocumentation(); });
}

void MainWindow::setTabsEnabled(bool enabled) {
    ui.sceneWidget->setEnabled(enabled);
    for (int i = 1; i < ui.tabWidget->count(); ++i) {
        ui.tabWidget->setTabEnabled(i, enabled);
    }
}

QString MainWindow::titleText() const {
    QString title;
    if (!projectFile.absoluteFilePath().isEmpty()) {
        title += projectFile.fileName();
        if (!saved) {
            title += "*";
        }
        title += " - ";
    }
    return title + "Quillon" + " " + quillonVersionText;
}

void MainWindow::updateWindowTitle() {
    setWindowTitle(titleText());
    emit titleChanged();
}

bool MainWindow::loadProject() {
    std::optional<World> loaded =
        loadProjectWorld(this, projectFile, resourcesDir, QString::fromUtf8(world.projectDir.c_str()));
    if (!loaded) {
        return false;
    }
    world = std::move(*loaded);
    return true;
}

void MainWindow::checkProcessingDevices() {
    const auto count = static_cast<int>(processingDevices().size());
    const std::vector<int> ids = world.getGPUids();
    if (ids.empty()) {
        // A stored empty choice means the user chose the CPU.
        if (QSettings().contains("GPUids") || count == 0) {
            return;
        }
        QMessageBox box(QMessageBox::Information, QObject::tr("Compatible GPU detected"),
                        QObject::tr("Configure the processing devices to use GPU computing to speed up the "
                                    "simulations and reconstructions."),
                        QMessageBox::Ok);
        box.exec();
        ui.actionAdvancedSettings->activate(QAction::Trigger);
        return;
    }
    for (const int id : ids) {
        if (id >= count) {
            QMessageBox box(QMessageBox::Warning, QObject::tr("GPU not found"),
                            QObject::tr("The GPU previously selected isn't available anymore. Please reconfigure "
                                        "the processing devices."),
                            QMessageBox::Ok);
            box.exec();
            ui.actionAdvancedSettings->activate(QAction::Trigger);
            return;
        }
    }
}

void MainWindow::showAbout() {
    AboutWidget about(quillonVersionMajor, quillonVersionMinor, quillonVersionPatch);
    about.exec();
}

void MainWindow::showAdvancedSettings() {
    AdvancedSettingsDialog dialog(&world, nullptr);
    dialog.exec();
}

#include "interface/worldWidget/detector/DetectorWidget.h"

#include "ui_DetectorForm.h"

#include "interface/worldWidget/detector/DetectorEntries.h"
#include "interface/worldWidget/detector/DetectorTypeWidget.h"
#include "widgets/WorldAccessor.h"
#include "world/DataBase.h"
#include "world/Detector.h"
#include "world/World.h"

#include <QEvent>
#include <QIcon>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QStringList>
#include <QStyledItemDelegate>

#include <map>
#include <string>

namespace {

DataBase<Detector>& store() {
    return DataBase<Detector>::getInstance();
}

QIcon presetIcon(bool user) {
    return QIcon(user ? ":/commonDark/user.svg" : ":/commonDark/lock.svg");
}

} // namespace

DetectorWidget::DetectorWidget(World* world, QWidget* parent)
    : QWidget(parent), world(world), ui(new Ui::DetectorForm) {
    ui->setupUi(this);
    ui->typeComboBox->setItemDelegate(new QStyledItemDelegate(ui->typeComboBox));
    connect(ui->addDetectorButton, &QPushButton::pressed, this, &DetectorWidget::addPreset);
    for (const bool user : {false, true}) {
        for (const std::string& name : store().getElementNames(user)) {
            ui->typeComboBox->addItem(presetIcon(user), QString::fromStdString(name));
        }
    }
    connect(ui->typeComboBox, QOverload<int>::of(&QComboBox::activated), this, &DetectorWidget::apply);
    selectWorldEntry();
    connect(ui->removeDetectorButton, &QPushButton::clicked, this, &DetectorWidget::deletePreset);
    updateUI(*world);
}

DetectorWidget::~DetectorWidget() = default;

// The entry of the World's detector preset; no entry for a custom chain, and none for a name the store does
// not hold, so that no preset looks applied that is not.
void DetectorWidget::selectWorldEntry() {
    const QSignalBlocker blocker(ui->typeComboBox);
    ui->typeComboBox->setCurrentIndex(ui->typeComboBox->findText(QString::fromStdString(world->detector.name),
                                                                 Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void DetectorWidget::updateUI(World&) {
    // An undo or a redo may have put back another chain under the editor.
    selectWorldEntry();
    const QString name = ui->typeComboBox->currentText();
    const bool preset = !name.isEmpty() && store().hasElement(name.toStdString());
    ui->removeDetectorButton->setVisible(preset && store().isUserElement(name.toStdString()));
    ui->addDetectorButton->setEnabled(!preset);
}

void DetectorWidget::apply(int index) {
    const std::string name = ui->typeComboBox->itemText(index).toStdString();
    // Removed behind the editor: nothing to apply.
    const bool found = store().hasElement(name);
    const Detector chosen = found ? store().getElement(name) : Detector();
    // Refused before anything is asked: the World keeps its chain.
    if (const QString refused = found ? refusal(chosen) : QString(); !refused.isEmpty()) {
        QMessageBox::warning(this, tr("Detector not applied"), refused);
        selectWorldEntry();
        updateUI(*world);
        return;
    }
    if (!found || !WorldAccessor::confirmProjectionsDeletion(*world)) {
        selectWorldEntry();
        updateUI(*world);
        return;
    }
    world->detector = chosen;
    updateUI(*world);
    WorldAccessor::emitSceneGeometryParamsModified();
}

QString DetectorWidget::refusal(const Detector& chosen) const {
    World applied = *world;
    applied.detector = chosen;
    // The detector chain is checked as the spectrum and noise report checks it: the sample is no matter here.
    const std::map<std::string, std::string> now = world->check(World::CheckScope::SpectrumReport);
    const std::map<std::string, std::string> then = applied.check(World::CheckScope::SpectrumReport);
    QStringList runLines;
    for (const auto& [key, message] : then) {
        if (now.count(key) == 0) {
            runLines << QString::fromStdString(message);
        }
    }
    // What the chain's editors would refuse typed, in their words; a value a run refuses is said once, above.
    QStringList typedLines;
    for (const auto& [key, reason] : typedRefusals(chosen)) {
        if (then.count(key) == 0 || now.count(key) != 0) {
            typedLines << tr("Setting %1: %2").arg(QString::fromStdString(key), reason);
        }
    }
    const QString name = QString::fromStdString(chosen.name);
    QStringList lines;
    if (!runLines.isEmpty()) {
        lines << tr("The detector %1 is not applied: a run would refuse its settings.").arg(name) << runLines;
    }
    if (!typedLines.isEmpty()) {
        lines << (runLines.isEmpty()
                      ? tr("The detector %1 is not applied: its editors would refuse these values typed.").arg(name)
                      : tr("Its editors would refuse these values typed as well:"))
              << typedLines;
    }
    return lines.join("\n");
}

void DetectorWidget::addPreset() {
    if (!WorldAccessor::confirmProjectionsDeletion(*world)) {
        return;
    }
    Detector copy = world->detector;
    {
        DetectorTypeWidget dialog(copy.name);
        if (dialog.exec() != QDialog::Accepted) {
            return;
        }
    }
    if (!store().addElement(copy)) {
        QMessageBox box(QMessageBox::NoIcon, QString(),
                        tr("Failed to add detector : ") + QString::fromStdString(copy.name), QMessageBox::Ok);
        box.exec();
        return;
    }
    world->detector = copy;
    const QString name = QString::fromStdString(copy.name);
    ui->typeComboBox->addItem(presetIcon(true), name);
    {
        const QSignalBlocker blocker(ui->typeComboBox);
        ui->typeComboBox->setCurrentText(name);
    }
    updateUI(*world);
    WorldAccessor::emitSceneGeometryParamsModified();
}

void DetectorWidget::deletePreset() {
    if (!WorldAccessor::confirmProjectionsDeletion(*world)) {
        return;
    }
    const QString name = QString::fromStdString(world->detector.name);
    if (QMessageBox::warning(this, tr("Warning"), tr("Do you really want to delete the detector: ") + name,
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton) != QMessageBox::Yes) {
        return;
    }
    if (!store().removeElement(name.toStdString())) {
        QMessageBox box(QMessageBox::NoIcon, tr("Warning"), tr("Couldn't remove detector : ") + name, QMessageBox::Ok);
        box.exec();
        return;
    }
    // The chain stays as it is, now a custom one: applying another preset in its place would replace the
    // user's detector by an unrelated one.
    world->detector.name.clear();
    {
        const QSignalBlocker blocker(ui->typeComboBox);
        ui->typeComboBox->removeItem(ui->typeComboBox->currentIndex());
        ui->typeComboBox->setCurrentIndex(-1);
    }
    updateUI(*world);
    WorldAccessor::emitSceneGeometryParamsModified();
}

void DetectorWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
    }
    QWidget::changeEvent(event);
}

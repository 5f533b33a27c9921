#include "interface/shell/RecentProjectWidget.h"

#include <QDateTime>
#include <QEvent>
#include <QFileInfo>

namespace {
const char* dateFormat = "dd/MM/yyyy-hh:mm";
constexpr int nameFontSize = 11;
constexpr int pathFontSize = 7;
constexpr int nameMinimumWidth = 150;

// Empty for a time the file system does not keep.
QString dateText(const QDateTime& time) {
    return time.isValid() ? time.toString(dateFormat) : QString();
}

// When the project was made. Every save replaces the project file by a new one (written beside it, then
// renamed), so the file's own birth is its last save; its "data" folder, made with the project and never
// replaced, keeps the earlier time.
QDateTime creationTime(const QFileInfo& file) {
    const QDateTime own = file.birthTime();
    const QDateTime data = QFileInfo(file.absolutePath() + "/data").birthTime();
    if (!data.isValid()) {
        return own;
    }
    return own.isValid() && own < data ? own : data;
}
} // namespace

RecentProjectWidget::RecentProjectWidget(QWidget* parent) : QWidget(parent) {
    ui.setupUi(this);
}

void RecentProjectWidget::setProjectPath(const QString& path) {
    const QFileInfo file(path);
    ui.creationDateLabel->setText(dateText(creationTime(file)));
    ui.modificationDateLabel->setText(dateText(file.lastModified()));
    const QString name = file.baseName();
    ui.projectNameLabel->setText(name);
    ui.projectNameLabel->setToolTip(name);
    ui.projectNameLabel->setFontSize(nameFontSize);
    ui.projectNameLabel->setBold(true);
    ui.projectNameLabel->setScrolling(false);
    ui.projectNameLabel->setMinimumWidth(nameMinimumWidth);
    ui.projectPathLabel->setText(path);
    ui.projectPathLabel->setToolTip(path);
    ui.projectPathLabel->setFontSize(pathFontSize);
    ui.projectPathLabel->setScrolling(false);
    setToolTip(tr("Open project ") + name);
}

QString RecentProjectWidget::projectPath() const {
    return ui.projectPathLabel->text();
}

void RecentProjectWidget::setOpened(bool opened) {
    ui.label->setPixmap(QPixmap(opened ? ":/commonDark/projectOpened.svg" : ":/commonDark/project.svg"));
    setEnabled(!opened);
}

void RecentProjectWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        // The dates are not in the form: they stay as shown until the next rebuild of the list.
        const QString created = ui.creationDateLabel->text();
        const QString modified = ui.modificationDateLabel->text();
        ui.retranslateUi(this);
        ui.creationDateLabel->setText(created);
        ui.modificationDateLabel->setText(modified);
    }
    QWidget::changeEvent(event);
}

/*
 * Fills the start page from the settings and turns clicks into signals or WorldAccessor calls.
 * Each entry of the "RecentlyOpened" array whose file exists becomes a list item carrying a
 * RecentProjectWidget, and that row widget is the only place the path is kept: a click reads it
 * back from there. The list changes only when updateRecentProjects runs, so a caller must run it
 * after the settings or the open project change.
 */
#include "interface/shell/ProjectSelectionWidget.h"

#include "interface/shell/RecentProjectWidget.h"

#include "widgets/WorldAccessor.h"

#include <QEvent>
#include <QFileInfo>
#include <QListWidgetItem>
#include <QSettings>

ProjectSelectionWidget::ProjectSelectionWidget(QWidget* parent) : QWidget(parent) {
    ui.setupUi(this);
    setStyleSheet(styleSheet() + "QPushButton{font-size: 12pt;}");
    ui.recentProjectLabel->setStyleSheet(ui.recentProjectLabel->styleSheet() + "font-size: 12pt;");
    updateVideoButton();

    connect(ui.newProjectButton, &QPushButton::pressed, this, &ProjectSelectionWidget::newProject);
    connect(ui.openProjectButton, &QPushButton::pressed, this, &ProjectSelectionWidget::open);
    connect(ui.recentProjectListWidget, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        auto* row = qobject_cast<RecentProjectWidget*>(ui.recentProjectListWidget->itemWidget(item));
        // setOpened disables the row of the open project, so clicking that row emits nothing.
        if (row && row->isEnabled()) {
            emit openProject(row->projectPath());
        }
    });
    connect(ui.StartupManualButton, &QPushButton::clicked, this, [] { WorldAccessor::emitOpenDocumentation(); });
    connect(ui.videoTutorialButton, &QPushButton::clicked, this, [] { WorldAccessor::emitShowTutorialVideo(); });
    connect(ui.ExamplesButton, &QPushButton::clicked, this, [] { WorldAccessor::emitOpenExamplesDir(); });
}

// The tutorial's address is a setting: no address is built in, so without one the button has nothing to open.
void ProjectSelectionWidget::updateVideoButton() {
    const bool hasAddress = !QSettings().value("videoTutorialAddress").toString().isEmpty();
    ui.videoTutorialButton->setEnabled(hasAddress);
    ui.videoTutorialButton->setToolTip(hasAddress ? tr("Video tutorial")
                                                  : tr("No tutorial video address is set (setting "
                                                       "\"videoTutorialAddress\")"));
}

// Entries whose file is missing are skipped but stay in the settings, so they show again once the
// file is back.
void ProjectSelectionWidget::updateRecentProjects(QString curProjectFilePath) {
    ui.recentProjectListWidget->clear();
    QSettings settings;
    const int count = settings.beginReadArray("RecentlyOpened");
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        const QString path = settings.value("FileName").toString();
        if (!QFileInfo::exists(path)) {
            continue;
        }
        auto* row = new RecentProjectWidget(ui.recentProjectListWidget);
        row->setProjectPath(path);
        auto* item = new QListWidgetItem;
        item->setSizeHint(row->sizeHint());
        // The paths are compared as plain text: another spelling of the open file's path leaves
        // its row enabled.
        row->setOpened(path == curProjectFilePath);
        ui.recentProjectListWidget->addItem(item);
        ui.recentProjectListWidget->setItemWidget(item, row);
    }
    settings.endArray();
}

void ProjectSelectionWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        ui.retranslateUi(this);
        // The tooltip is chosen in code, so it must be set again in the new language.
        updateVideoButton();
    }
    QWidget::changeEvent(event);
}

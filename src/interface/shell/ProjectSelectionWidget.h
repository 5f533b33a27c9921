#pragma once

// The start page (the main window's first tab): buttons for a new project, opening a project, the user
// manual, the tutorial video and the examples folder, and the list of recently opened projects read from the
// settings ("RecentlyOpened"). It starts nothing itself: its buttons and rows become signals.

#include "ui_ProjectSelectionForm.h"

#include <QString>
#include <QWidget>

class ProjectSelectionWidget : public QWidget {
    Q_OBJECT

public:
    explicit ProjectSelectionWidget(QWidget* parent = nullptr);

signals:
    void newProject();
    void open();
    void openProject(QString newProjectFileName);

public slots:
    // Rebuilds the list from the settings; the row whose path equals curProjectFilePath is the open one.
    void updateRecentProjects(QString curProjectFilePath);

protected:
    void changeEvent(QEvent* event) override;

private:
    void updateVideoButton();

    Ui_ProjectSelectionForm ui;
};

#pragma once

// One row of the start page's recent-projects list: a project file's name, path, creation and modification
// times and an icon; the row of the open project shows the opened-project icon and is disabled.

#include "ui_RecentProjectForm.h"

#include <QString>
#include <QWidget>

class RecentProjectWidget : public QWidget {
    Q_OBJECT

public:
    explicit RecentProjectWidget(QWidget* parent = nullptr);

    void setProjectPath(const QString& path);
    QString projectPath() const;
    void setOpened(bool opened);

protected:
    void changeEvent(QEvent* event) override;

private:
    Ui_RecentProjectForm ui;
};

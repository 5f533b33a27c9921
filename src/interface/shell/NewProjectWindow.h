#pragma once

// The small modal dialog in which the user names a new project and picks the folder it goes into. On Ok it
// makes (or, after a question, reuses) the project folder <location>/<name> and reports it with the project
// file path <location>/<name>/<name>.quil, then closes as accepted. It writes no project file.

#include <QDialog>
#include <QString>

class QLineEdit;

class NewProjectWindow : public QDialog {
    Q_OBJECT

public:
    NewProjectWindow(QWidget* parent, const QString& title);
    // Whether Ok made the project folder (rather than reusing one that was there): the caller removes it again
    // when the project is not created after all.
    bool madeProjectDirectory() const { return madeDirectory; }

signals:
    void newProjectName(QString projectDirectory, QString projectFilePath);

private:
    void acceptName();
    // The folder the project's folder goes into, asked in a folder dialog; empty when it was cancelled.
    QString chooseLocation(const QString& startFolder);

    QLineEdit* nameEdit;
    QString projectName;
    QString projectDirectory;
    bool madeDirectory = false;
};

#include "interface/shell/NewProjectWindow.h"

#include "interface/shell/ProjectFiles.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace {
constexpr int dialogWidth = 500;
constexpr int dialogHeight = 50;

// The folder named in the widget-based folder dialog's "Directory:" field, taken as the dialog takes names
// (relative to the folder it looks in); empty when it names no existing folder.
QString typedFolder(const QFileDialog& dialog) {
    const auto* field = dialog.findChild<QLineEdit*>("fileNameEdit");
    const QString typed = field ? field->text().trimmed() : QString();
    if (typed.isEmpty()) {
        return QString();
    }
    const QFileInfo folder(QDir(dialog.directory()).filePath(typed));
    return folder.isDir() ? QDir::cleanPath(folder.absoluteFilePath()) : QString();
}
} // namespace

NewProjectWindow::NewProjectWindow(QWidget* parent, const QString& title) : QDialog(parent) {
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(dialogWidth, dialogHeight);
    setWindowTitle(title);

    nameEdit = new QLineEdit(this);
    nameEdit->setObjectName("projectNameEdit");
    nameEdit->setPlaceholderText(tr("Project name"));
    auto* form = new QFormLayout;
    form->addRow(tr("Name: "), nameEdit);

    auto* ok = new QPushButton(QObject::tr("Ok"), this);
    ok->setObjectName("okButton");
    ok->setAutoDefault(true);
    ok->setDefault(true); // Enter in the name field presses it
    auto* cancel = new QPushButton(QObject::tr("Cancel"), this);
    cancel->setObjectName("cancelButton");
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &NewProjectWindow::acceptName);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* rows = new QVBoxLayout(this);
    rows->addLayout(form);
    rows->addLayout(buttons);
}

void NewProjectWindow::acceptName() {
    // Blanks around a name would become part of a folder and file name nobody can see.
    projectName = nameEdit->text().trimmed();
    const QString problem = projectNameProblem(projectName);
    if (!problem.isEmpty()) {
        QMessageBox::warning(this, tr("Project name error"), problem, QMessageBox::Ok);
        return;
    }
    QSettings settings;
    const QString startFolder = settings.contains("previousProject")
                                    ? QFileInfo(settings.value("previousProject").toString()).path()
                                    : QString();
    const QString location = chooseLocation(startFolder);
    if (location.isEmpty()) {
        return;
    }
    projectDirectory = location + "/" + projectName;
    if (QFileInfo::exists(projectDirectory)) {
        const auto answer = QMessageBox::warning(this, tr("Project path exists"),
                                                 tr("A project named %1 in %2 already exists. Do you want to "
                                                    "continue and overwrite the files in this project ?")
                                                     .arg(projectName, location),
                                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            return;
        }
    } else if (!QDir().mkdir(projectDirectory)) {
        QMessageBox::critical(this, tr("Project error"),
                              tr("Impossible to create the project directory ") + projectDirectory, QMessageBox::Ok);
        return;
    } else {
        madeDirectory = true;
    }
    emit newProjectName(projectDirectory, projectDirectory + "/" + projectName + ".quil");
    accept();
}

QString NewProjectWindow::chooseLocation(const QString& startFolder) {
    QFileDialog dialog(this, tr("Select project location..."), startFolder);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (dialog.exec() != QDialog::Accepted) {
        return QString();
    }
    // The widget-based dialog (where the platform offers none) answers the folder it looks in when the full
    // path of another folder was typed into its "Directory:" field and Enter or Choose pressed: the folder
    // typed is the one meant.
    const QString typed = typedFolder(dialog);
    if (!typed.isEmpty()) {
        return typed;
    }
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.first();
}

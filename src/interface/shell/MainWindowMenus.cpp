// The main window's smaller duties behind its menus, its keyboard and its first appearance: the interface
// language, the two help documents and the start page's examples folder, the version history and the notes of a
// new version, the Control-key shortcuts, the spectrum export and the log viewer.

#include "interface/shell/LogViewerDialog.h"
#include "interface/shell/MainWindow.h"
#include "interface/shell/StartUp.h"

#include "core/Logger.h"
#include "widgets/TextEditor.h"
#include "widgets/WorldAccessor.h"
#include "renderer/Spectrum.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTranslator>
#include <QUrl>

#include <exception>

// What differs between the user manual and the quick-start guide.
struct HelpDocument {
    const char* pattern;
    const char* prefix;
    const char* failureRecord;
    const char* failureText;  // a file that is not there; translated in the context MainWindow
    const char* notFoundText; // translated in the context MainWindow
    const char* fallbackPath; // under the resources folder
};

namespace {

// The tab icons' designed size, in pixels.
constexpr int tabIconSide = 32;

const HelpDocument userManual{"Documentation_*.pdf",
                              "Documentation_",
                              "Impossible to open the user manual in: ",
                              QT_TRANSLATE_NOOP("MainWindow", "Cannot open user manual in: "),
                              QT_TRANSLATE_NOOP("MainWindow", "No documentation found for the current language "),
                              "/doc/Documentation_en.pdf"};
const HelpDocument quickStartGuide{"QuickStart_*.pdf",
                                   "QuickStart_",
                                   "Impossible to open the quick start manual in: ",
                                   QT_TRANSLATE_NOOP("MainWindow", "Cannot open quick start manual in: "),
                                   QT_TRANSLATE_NOOP("MainWindow", "No quick start found for the current language "),
                                   "/doc/QuickStart_en.pdf"};

} // namespace

const char* const MainWindow::viewer3dToolTip = QT_TRANSLATE_NOOP(
    "MainWindow",
    "<html><head/><body><p>Mouse allows to handle movements of the view or to move the selected objects when "
    "holding the Shift key:<ul><li>Left button for rotations</li><li>Middle button for translations</li><li>Scroll "
    "or left button to zoom or rescale the selected objects</li></ul></p></body></html>");

std::optional<QString> versionNotesHeading(const QString& storedVersion) {
    const QString thanks =
        QString("# Thank you for installing %1 version %2  \n &nbsp; \n &nbsp; \n").arg("Quillon", quillonVersionText);
    if (storedVersion.isEmpty()) {
        return thanks;
    }
    const QStringList parts = storedVersion.split('.');
    if (parts.size() < 3) {
        return thanks;
    }
    const int major = parts[0].toInt();
    const int minor = parts[1].toInt();
    const int patch = parts[2].toInt();
    const QString upgraded = QString("# %1 was upgraded from the version %2.%3.%4 to the version %5  \n &nbsp; \n "
                                     "&nbsp; \n")
                                 .arg("Quillon")
                                 .arg(major)
                                 .arg(minor)
                                 .arg(patch)
                                 .arg(quillonVersionText);
    if (major < quillonVersionMajor) {
        if (major < 1 && minor == 0 && patch == 0) {
            return thanks;
        }
        return upgraded;
    }
    const bool older = major == quillonVersionMajor &&
                       (minor < quillonVersionMinor || (minor == quillonVersionMinor && patch < quillonVersionPatch));
    if (older) {
        return upgraded;
    }
    return std::nullopt;
}

void MainWindow::loadTranslations() {
    const QString folder = resourcesDir + "/i18n";
    const QStringList files = QDir(folder).entryList({"*.qm"}, QDir::NoFilter, QDir::Name | QDir::IgnoreCase);
    for (const QString& file : files) {
        const QString localeName = file.left(file.lastIndexOf('.'));
        // Owned by the window: a translator leaves the application when it is destroyed.
        auto* translator = new QTranslator(this);
        translator->setObjectName(QLocale(localeName).nativeLanguageName());
        if (!translator->load(localeName, folder)) {
            BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
                << "Cannot load translation file : " << localeName.toUtf8().toStdString() << "in"
                << folder.toUtf8().toStdString();
            delete translator;
            continue;
        }
        translators.push_back(translator);
        const bool systemLanguage = QLocale::system().name() == localeName && language.isEmpty();
        if (systemLanguage || translator->objectName() == language) {
            QCoreApplication::installTranslator(translator);
            currentLanguageIndex = static_cast<int>(translators.size());
        }
    }
}

void MainWindow::addLanguageActions() {
    const int languageCount = static_cast<int>(translators.size());
    for (int i = 0; i <= languageCount; ++i) {
        const QString name = i == 0 ? QString("english") : translators[i - 1]->objectName();
        QAction* action = ui.menuLanguages->addAction(name);
        action->setShortcut(QKeySequence());
        action->setCheckable(true);
        action->setChecked(currentLanguageIndex == i);
        connect(action, &QAction::triggered, this, [this, name](bool checked) { changeLanguage(name, checked); });
    }
}

void MainWindow::changeLanguage(const QString& name, bool checked) {
    const QList<QAction*> actions = ui.menuLanguages->actions();
    for (int i = 0; i < actions.size(); ++i) {
        QAction* action = actions[i];
        if (action->text() != name) {
            action->setChecked(false);
            continue;
        }
        if (!checked) {
            // The language in force was clicked again: it stays.
            action->setChecked(true);
            return;
        }
        if (currentLanguageIndex != 0) {
            QTranslator* current = translators[currentLanguageIndex - 1];
            const std::string currentName = current->objectName().toUtf8().toStdString();
            if (QCoreApplication::removeTranslator(current)) {
                BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "Translator removed : " << currentName;
            } else {
                BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
                    << "Cannot remove translator : " << currentName;
            }
        }
        if (i == 0) {
            language.clear();
        } else {
            QTranslator* chosen = translators[i - 1];
            const std::string chosenName = chosen->objectName().toUtf8().toStdString();
            if (QCoreApplication::installTranslator(chosen)) {
                language = chosen->objectName();
                BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "Translator added : " << chosenName;
            } else {
                BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "Cannot add translator : " << chosenName;
            }
        }
        currentLanguageIndex = i;
        ui.retranslateUi(this);
        // The form's title is a placeholder: the window's own title goes back on.
        updateWindowTitle();
        if (auto* view = findChild<QWidget*>("viewer3dWidget")) {
            view->setToolTip(tr(viewer3dToolTip));
        }
    }
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
        << "Saving current language, which is: " << language.toUtf8().toStdString();
    QSettings().setValue("language", language.isEmpty() ? QString("english") : language);
}

namespace {

// The desktop opens the file or folder with the program it registered for it (a PDF viewer, a file manager);
// where none is registered (a bare X session) the warning `title` names the whole path after `failureText`, so
// that the user can open it by hand, followed by `reason` on a line of its own when there is one.
void openThroughDesktop(QWidget* parent, const QString& path, const QString& title, const char* failureRecord,
                        const QString& failureText, const QString& reason = QString()) {
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << failureRecord << path.toUtf8().toStdString();
        QMessageBox::warning(parent, title, failureText + path + (reason.isEmpty() ? QString() : "\n" + reason),
                             QMessageBox::Ok);
    }
}

// The failure names the manual's whole path, then why: a file that is there and that the desktop cannot open has
// no PDF viewer registered for it (to open by hand, as the examples folder is named); one that is not there is
// said to be missing.
void openHelpFile(QWidget* parent, const HelpDocument& document, const QString& path) {
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "Opening help in: " << path.toUtf8().toStdString();
    const bool there = QFileInfo(path).isFile();
    openThroughDesktop(parent, path, MainWindow::tr("Opening help"), document.failureRecord,
                       MainWindow::tr(document.failureText),
                       there ? MainWindow::tr("The file is there: no PDF viewer could open it. Open it by hand.")
                             : MainWindow::tr("There is no such file."));
}

} // namespace

void MainWindow::openHelpDocument(const HelpDocument& document) {
    const QDir folder(resourcesDir + "/doc");
    const QStringList files = folder.entryList({document.pattern}, QDir::NoFilter, QDir::Name | QDir::IgnoreCase);
    const bool english = language.isEmpty() || language.compare("english", Qt::CaseInsensitive) == 0;
    for (const QString& file : files) {
        QString code = file.left(file.lastIndexOf('.'));
        code.replace(document.prefix, "");
        const bool fits = QLocale(code).nativeLanguageName() == language || (english && code == "en");
        if (fits) {
            openHelpFile(this, document, folder.absoluteFilePath(file));
            return;
        }
    }
    QMessageBox::warning(this, tr("Opening help"), tr(document.notFoundText) + language, QMessageBox::Ok);
    openHelpFile(this, document, QFileInfo(resourcesDir + document.fallbackPath).absoluteFilePath());
}

void MainWindow::openExamplesDirectory() {
    const QString folder = QDir::cleanPath(QFileInfo(resourcesDir + "/examples").absoluteFilePath());
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
        << "Opening the examples in: " << folder.toUtf8().toStdString();
    openThroughDesktop(this, folder, tr("Opening examples"), "Impossible to open the examples folder: ",
                       tr("No file manager could open the examples folder. The example projects are in: "));
}

void MainWindow::openDocumentation() {
    openHelpDocument(userManual);
}

void MainWindow::openQuickStartGuide() {
    openHelpDocument(quickStartGuide);
}

void MainWindow::showVersionHistory(QString msg) {
    const QString path = resourcesDir + "/history.txt";
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
            << "Cannot open version history file: " << path.toUtf8().toStdString();
        QMessageBox::warning(this, tr("Opening history"), tr("Cannot open history in: ") + path, QMessageBox::Ok);
        return;
    }
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
        << "Opening version history file: " << path.toUtf8().toStdString();
    QByteArray bytes = file.readAll();
    if (const int zero = bytes.indexOf('\0'); zero >= 0) {
        bytes.truncate(zero);
    }
    TextEditor editor(this);
    editor.setWindowTitle(QString("Quillon") + quillonVersionText + " - " + tr("Version history"));
    editor.setMarkdown(msg + QString::fromUtf8(bytes));
    editor.setReadOnly(true);
    editor.exec();
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    QSettings settings;
    const std::optional<QString> heading = versionNotesHeading(settings.value("version").toString());
    if (!heading) {
        return;
    }
    showVersionHistory(*heading);
    settings.setValue("version", QString(quillonVersionText));
}

namespace {

// The line edit that takes what is typed at a widget: the widget itself, or the one inside a spin box or an
// editable combo box; null for any other widget.
QLineEdit* typedField(QWidget* widget) {
    if (auto* field = qobject_cast<QLineEdit*>(widget)) {
        return field;
    }
    if (qobject_cast<QAbstractSpinBox*>(widget) != nullptr || qobject_cast<QComboBox*>(widget) != nullptr) {
        return widget->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
    }
    return nullptr;
}

} // namespace

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // Installed on the application: only the widgets of this window concern it, not its dialogs.
    const QEvent::Type type = event->type();
    if (type == QEvent::Resize && watched == ui.tabWidget) {
        fitTabTitles();
    }
    if ((type != QEvent::KeyPress && type != QEvent::FocusOut) || !watched->isWidgetType()) {
        return QMainWindow::eventFilter(watched, event);
    }
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->window() != this) {
        return QMainWindow::eventFilter(watched, event);
    }
    if (type == QEvent::FocusOut) {
        endTyping(widget);
        return QMainWindow::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        endTyping(widget);
    } else if (key->modifiers() == Qt::ControlModifier && controlKey(widget, key->key())) {
        event->accept(); // taken: it must not reach the parents, which would act on it again
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::fitTabTitles() {
    QTabWidget* tabs = ui.tabWidget;
    for (const int side : {tabIconSide, tabIconSide * 3 / 4, tabIconSide / 2}) {
        tabs->setIconSize(QSize(side, side));
        if (tabs->tabBar()->sizeHint().width() <= tabs->width()) {
            return;
        }
    }
}

bool MainWindow::controlKey(QWidget* receiver, int key) {
    const bool shortcut = key == Qt::Key_L || key == Qt::Key_S || key == Qt::Key_Y || key == Qt::Key_Z;
    // Logged once: where the window acts on the key, or else where it reaches the window itself (a key the
    // focused widget passes on reaches each of its parents in turn).
    if (!shortcut && receiver != this) {
        return false;
    }
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
        << "Key pressed: " << key << "   in class: " << receiver->metaObject()->className();
    if ((key == Qt::Key_Z || key == Qt::Key_Y) && isTyping(receiver)) {
        // The field's own undo and redo of what is being typed, done here: a field that passed the key on
        // would let its parents undo the World as well.
        typingField = typedField(receiver);
        if (key == Qt::Key_Z) {
            typingField->undo();
        } else {
            typingField->redo();
        }
        return true;
    }
    switch (key) {
    case Qt::Key_L:
        ui.actionView_log->trigger();
        break;
    case Qt::Key_S:
        save();
        break;
    case Qt::Key_Y:
        redo();
        break;
    case Qt::Key_Z:
        undo();
        break;
    default:
        return false; // logged only
    }
    return true;
}

bool MainWindow::isTyping(QWidget* widget) const {
    QLineEdit* field = typedField(widget);
    return field != nullptr && !field->isReadOnly() && (field->isModified() || field == typingField);
}

void MainWindow::endTyping(QWidget* widget) {
    QLineEdit* field = typedField(widget);
    if (field == nullptr) {
        return;
    }
    // Enter or leaving the field commits what was typed: from now on the World's history is undone.
    field->setModified(false);
    if (field == typingField) {
        typingField = nullptr;
    }
}

void MainWindow::saveSpectrums(QString prefix) {
    Spectrum spectrum;
    spectrum.compute(world);
    const std::string stem = prefix.toUtf8().toStdString();
    try {
        spectrum.saveFullSpectrum(stem + "_fullSpectrums.dat");
        spectrum.saveComponents(stem + "_spectrumComponents.dat");
    } catch (const std::exception& e) {
        // A file that cannot be written must not look saved.
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::error) << "Spectrum files not written: " << e.what();
        showErrorMessage(tr("Couldn't save the spectrum files with the prefix: ") + prefix);
    }
}

void MainWindow::openLogViewer() {
    if (logViewerOpen) {
        return;
    }
    logViewerOpen = true;
    auto* viewer = new LogViewerDialog(nullptr);
    viewer->setWindowTitle(tr("Log viewer") + " - " + titleText());
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    connect(this, &MainWindow::titleChanged, viewer,
            [this, viewer] { viewer->setWindowTitle(tr("Log viewer") + " - " + titleText()); });
    connect(viewer, &QDialog::finished, viewer, [this] { logViewerOpen = false; });
    connect(this, &MainWindow::closeWindow, viewer, &QDialog::accept);
    viewer->show();
}

void MainWindow::connectMenuHandlers() {
    connect(ui.actionVersion_history, &QAction::triggered, this, [this] { showVersionHistory(); });
    connect(ui.actionView_log, &QAction::triggered, this, &MainWindow::openLogViewer);
    connect(WorldAccessor::instance(), &WorldAccessor::onSaveSpectrum, this, &MainWindow::saveSpectrums);
    connect(WorldAccessor::instance(), &WorldAccessor::onOpenDocumentation, this, &MainWindow::openDocumentation);
    connect(WorldAccessor::instance(), &WorldAccessor::onOpenQuickStartup, this, &MainWindow::openQuickStartGuide);
}

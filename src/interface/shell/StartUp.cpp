#include "interface/shell/StartUp.h"

#include "interface/shell/MainWindow.h"

#include "core/Logger.h"
#include "core/WorkerThreads.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextCodec>
#include <QTextCursor>
#include <QTextStream>
#include <QThread>
#include <QVBoxLayout>

#include <boost/filesystem/path.hpp>
#include <boost/locale/generator.hpp>
#include <boost/program_options/parsers.hpp>
#include <boost/program_options/variables_map.hpp>
#include <boost/stacktrace/stacktrace.hpp>

#include <chrono>
#include <iostream>
#include <memory>
#include <sstream>

namespace po = boost::program_options;
using boost::log::trivial::severity_level;

po::options_description startOptionsDescription() {
    po::options_description description("Allowed options", po::options_description::m_default_line_length,
                                        po::options_description::m_default_line_length / 2);
    description.add_options()("console", "add a console to application")(
        "loggerSeverityLevel", po::value<std::string>(), "set log level severity")(
        "projectFilePath", po::value<std::string>(), "open project given associated quil file path");
    return description;
}

StartOptions parseStartOptions(int argc, const char* const argv[]) {
    po::variables_map values;
    po::store(po::parse_command_line(argc, argv, startOptionsDescription()), values);
    po::notify(values);

    StartOptions options;
    options.console = values.count("console") > 0;
    if (values.count("loggerSeverityLevel")) {
        severity_level level = boost::log::trivial::info;
        // Only the exact lower-case names are severities; anything else keeps info, silently.
        if (boost::log::trivial::from_string(values["loggerSeverityLevel"].as<std::string>().c_str(),
                                             values["loggerSeverityLevel"].as<std::string>().size(), level)) {
            options.threshold = level;
        }
    }
    if (values.count("projectFilePath")) {
        options.projectFilePath = values["projectFilePath"].as<std::string>();
    }
    return options;
}

void useSystemLocale() {
    boost::locale::generator generator;
    std::locale::global(generator(""));
    boost::filesystem::path::imbue(std::locale());
    std::cout.imbue(std::locale());
}

void addApplicationPluginPath() {
    // Adding rather than replacing: the system plug-in folders hold the image readers the icons need.
    QCoreApplication::addLibraryPath(QCoreApplication::applicationDirPath());
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "QT plugins path :";
    for (const QString& path : QCoreApplication::libraryPaths()) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << path.toUtf8().toStdString();
    }
}

void setApplicationIdentity() {
    QCoreApplication::setOrganizationName("Tarvesk");
    QCoreApplication::setApplicationName("Quillon");
    QCoreApplication::setApplicationVersion(quillonVersionText);
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
}

QString findResourcesDir(const QString& applicationDir) {
    for (const char* suffix : {"/../resources", "/../../resources"}) {
        const QString candidate = applicationDir + suffix;
        if (QDir(candidate).exists()) {
            return candidate;
        }
    }
    return QString();
}

int reportMissingResources() {
    QMessageBox box;
    box.setText(QObject::tr("Simulation resources not found.") + "\n" + QObject::tr("Please contact Tarvesk!"));
    box.exec();
    return 1;
}

void applyLookAndFeel(QApplication& application) {
    application.setWindowIcon(QIcon(":/icons/app_icon.png"));
    QFile styleSheet(":/dark.qss");
    if (styleSheet.open(QFile::ReadOnly | QFile::Text)) {
        application.setStyleSheet(QTextStream(&styleSheet).readAll());
    }
}

bool runStartupUpdateCheck(const std::string& toolPath) {
    if (!isUpdateCheckOnStartupEnabled()) {
        return false;
    }
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    return checkForUpdates(major, minor, patch, toolPath) == updateAvailable &&
           offerUpgrade(major, minor, patch, toolPath);
}

namespace {

void logFatal(const std::string& message) {
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::fatal) << message;
}

// The stack of the caller, one frame per line, logged after "Associated stack : ".
std::string logCurrentStack() {
    std::ostringstream trace;
    trace << boost::stacktrace::stacktrace();
    logFatal("Associated stack : \n" + trace.str());
    return trace.str();
}

bool onGuiThread() {
    return QCoreApplication::instance() != nullptr &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

void showExceptionDialog(const QString& message, const QString& trace) {
    QDialog dialog;
    dialog.setWindowTitle(QObject::tr("Error"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QObject::tr("Exception caught:") + "\n\t" + message + "\n\n" +
                                     QObject::tr("Associated stack trace:"),
                                 &dialog));
    auto* traceView = new QPlainTextEdit(trace, &dialog);
    traceView->setReadOnly(true);
    traceView->moveCursor(QTextCursor::Start);
    layout->addWidget(traceView);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog.resize(800, 600);
    dialog.exec();
}

} // namespace

void reportHandlerException(const std::string& message) {
    logFatal("Exception caught : ");
    logFatal(message);
    const std::string trace = logCurrentStack();
    // A worker thread's event cannot build a dialog; its exception is in the log.
    if (onGuiThread()) {
        showExceptionDialog(QString::fromStdString(message), QString::fromStdString(trace));
    }
}

void reportUnknownHandlerException() {
    logFatal("Unhandle exception!");
    const std::string trace = logCurrentStack();
    if (onGuiThread()) {
        QMessageBox box(QMessageBox::NoIcon, QObject::tr("Error"),
                        QObject::tr("An unhandled exception occured!") + "\n" + QObject::tr("Associated stack trace:") +
                            QString::fromStdString(trace));
        box.exec();
    }
}

bool MyQApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        reportHandlerException(error.what());
    } catch (...) {
        reportUnknownHandlerException();
    }
    return false;
}

int runMainWindow(const QString& resourcesDir, const QString& projectFilePath, const std::function<int()>& eventLoop) {
    std::unique_ptr<MainWindow> window;
    try {
        window = std::make_unique<MainWindow>(resourcesDir, nullptr);
    } catch (const std::exception& error) {
        // A missing or unreadable resource file: say so and stop, rather than end in std::terminate.
        logFatal(std::string("Quillon could not start: ") + error.what());
        QMessageBox box(QMessageBox::Critical, QObject::tr("Error"),
                        QObject::tr("Quillon could not start:") + "\n" + QString::fromStdString(error.what()));
        box.exec();
        return 1;
    }
    // The program ends with its window, whatever else is still up (a tool tip, a window of a widget kit): the
    // application's own rule waits for the last visible window, and a stray one kept it running unseen.
    QObject::connect(window.get(), &MainWindow::closeWindow, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    if (!projectFilePath.isEmpty()) {
        // Before the window is shown: the loading dialog comes first, and a refusal shows its box as the start
        // page's Open does; the window then opens on its start page.
        window->openProjectFile(projectFilePath);
    }
    window->show();
    int status = 0;
    try {
        status = eventLoop();
    } catch (const std::exception& error) {
        logFatal("Unhandle exception, closing application : ");
        logFatal(error.what());
        status = -1;
    } catch (...) {
        logFatal("Unhandle exception, closing application");
        status = -1;
    }
    window.reset();
    // The window's end waited for its threads; any other thread ends before the application object goes.
    joinWorkerThreads(std::chrono::minutes(1));
    return status;
}

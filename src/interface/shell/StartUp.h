#pragma once

// The start-up of the GUI program Quillon, in steps that main() calls in order, and its application object.
// Each step is a function of its own so that the tests run it inside their own application.

#include "interface/shell/UpdateCheck.h"

#include <QApplication>
#include <QString>

#include <boost/log/trivial.hpp>
#include <boost/program_options/options_description.hpp>

#include <functional>
#include <string>

// The running version, as the window title, the splash, the about box and the logs show it.
inline constexpr int quillonVersionMajor = 1;
inline constexpr int quillonVersionMinor = 4;
inline constexpr int quillonVersionPatch = 11;
inline constexpr const char* quillonVersionText = "1.4.11";

// What the command line asks for.
struct StartOptions {
    bool console = false;
    boost::log::trivial::severity_level threshold = boost::log::trivial::info;
    std::string projectFilePath; // empty: no project is opened
};

// The options "console", "loggerSeverityLevel" and "projectFilePath" with their help texts.
boost::program_options::options_description startOptionsDescription();

// Reads the command line. A severity name other than the six lower-case ones leaves the threshold at info.
// Throws boost::program_options::error for a command line the parser rejects (unknown option, missing value).
StartOptions parseStartOptions(int argc, const char* const argv[]);

// Makes the system's default locale the process's global one, and imbues file-system paths and the standard
// output with it.
void useSystemLocale();

// Adds the application directory to the plug-in search path (keeping the system's plug-in folders, which
// hold the SVG icon and GIF readers) and logs the resulting list.
void addApplicationPluginPath();

// Organisation "Tarvesk", application "Quillon", version "1.4.11"; UTF-8 as the locale's text codec.
void setApplicationIdentity();

// applicationDir + "/../resources" when it is a directory, else applicationDir + "/../../resources" when it
// is one, else an empty text.
QString findResourcesDir(const QString& applicationDir);

// The message box for a missing resources directory; returns the exit status, 1.
int reportMissingResources();

// The window icon and the dark style sheet ":/dark.qss" (the default look stays when it cannot be read).
void applyLookAndFeel(QApplication& application);

// Start-up update check (when the setting "checkForProductUpgradesOnStartup" is on): a newer version is
// offered in an UpdateDialog; Yes launches the tool's upgrade mode. True when the program must end now
// because the updater was launched; a failed launch is reported and start-up goes on, any other outcome
// goes on silently.
bool runStartupUpdateCheck(const std::string& toolPath = maintenanceToolPath());

// Builds the main window (a failure there is logged as fatal, shown in a box and gives exit status 1), opens
// the project given on the command line (as the start page's Open does, before the window is shown), shows
// the window and runs the event loop through `eventLoop` (QApplication::exec in the program) inside a guard:
// an exception that escapes it is logged as fatal and gives -1. Otherwise the event loop's status is
// returned. The window and every background thread have ended before it returns.
int runMainWindow(
    const QString& resourcesDir, const QString& projectFilePath,
    const std::function<int()>& eventLoop = [] { return QApplication::exec(); });

// Logs an exception that escaped an event handler, with the stack of the handler, and (on the GUI thread)
// shows it in the 800 x 600 "Error" dialog. Called by MyQApplication::notify.
void reportHandlerException(const std::string& message);
// The same for an exception that is no std::exception.
void reportUnknownHandlerException();

// The application object: an exception thrown by any event handler is reported and the program goes on.
class MyQApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};

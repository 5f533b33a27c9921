// Quillon, the GUI program: options, logging, the application object, identity, resources, look, the main
// window and the event loop, in that order (interface/shell/StartUp.h holds the steps).

#include "interface/shell/StartUp.h"

#include "core/Logger.h"
#include "core/ThreadTeam.h"
#include "core/Utilities.h"
#include "widgets/TarveskQStyle.h"

#include <QSurfaceFormat>
#include <QVTKOpenGLNativeWidget.h>

#include <boost/program_options/errors.hpp>

#include <iostream>

int main(int argc, char* argv[]) {
    ignoreFileSizeLimitSignal();
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    QCoreApplication::setAttribute(Qt::AA_DisableWindowContextHelpButton, true);
    // The 3-D view's OpenGL context needs its format to be the default before the application exists.
    QSurfaceFormat::setDefaultFormat(QVTKOpenGLNativeWidget::defaultFormat());

    useSystemLocale();
    StartOptions options;
    try {
        options = parseStartOptions(argc, argv);
    } catch (const boost::program_options::error& error) {
        std::cerr << error.what() << "\n" << startOptionsDescription() << std::endl;
        return 2;
    }

    initLogging(options.console, options.threshold, "Tarvesk", "Quillon", quillonVersionText);
    // Before any parallel region, of this thread or of the workers.
    const std::string threadWarning = boundDefaultTeam();
    if (!threadWarning.empty()) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning) << threadWarning;
    }
    // The desktop program plans its runs on the machine's memory when the variable holds no limit; say why.
    const std::string memoryLimitProblem = memoryLimitVariableProblem();
    if (!memoryLimitProblem.empty()) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning)
            << memoryLimitProblem << ". Until then it is ignored: runs plan on the memory the system has.";
    }
    if (!options.projectFilePath.empty()) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
            << "Launching Quillon with a specified projectFilePath : " << options.projectFilePath;
    }

    MyQApplication application(argc, argv);
    application.setStyle(new TarveskQStyle()); // owned by the application
    addApplicationPluginPath();
    setApplicationIdentity();

    const QString resourcesDir = findResourcesDir(QCoreApplication::applicationDirPath());
    if (resourcesDir.isEmpty()) {
        return reportMissingResources();
    }
    applyLookAndFeel(application);
    if (runStartupUpdateCheck()) {
        return 0;
    }
    return runMainWindow(resourcesDir, QString::fromStdString(options.projectFilePath));
}

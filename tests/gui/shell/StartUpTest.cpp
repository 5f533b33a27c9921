// Start-up of the GUI program: options, resources lookup, the guards around the main window and the event
// loop, the report of an exception thrown by an event handler, and the program itself on a command line.

#include "interface/shell/MainWindow.h"
#include "interface/shell/StartUp.h"

#include "support/LogCapture.h"
#include "support/ModalResponder.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace fs = boost::filesystem;
using boost::log::trivial::severity_level;

namespace {

// Takes the list by value so that the program name can go in front, where a real command line has
// it. Unlike the argv of main, the array has no null pointer after the last entry, so the parser
// may read no further than the count it is given.
StartOptions parse(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "Quillon");
    return parseStartOptions(static_cast<int>(arguments.size()), arguments.data());
}

// Whether one of the messages holds this text.
bool containsPart(const std::vector<std::string>& messages, const std::string& part) {
    for (const std::string& message : messages) {
        if (message.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

} // namespace

TEST(StartOptions, SeverityNamesConsoleAndProject) {
    struct Case {
        // An empty list stands for a start without options and fixes the defaults: info, no
        // console, no project.
        std::vector<const char*> arguments;
        severity_level threshold;
        bool console;
    };
    const Case cases[] = {
        {{}, severity_level::info, false},
        {{"--loggerSeverityLevel", "warning"}, severity_level::warning, false},
        {{"--loggerSeverityLevel", "trace"}, severity_level::trace, false},
        {{"--loggerSeverityLevel", "fatal", "--console"}, severity_level::fatal, true},
        // Only the exact lower-case names count; anything else silently keeps info.
        {{"--loggerSeverityLevel", "Warning"}, severity_level::info, false},
        {{"--loggerSeverityLevel", "3"}, severity_level::info, false},
        {{"--console"}, severity_level::info, true},
    };
    for (const Case& c : cases) {
        const StartOptions options = parse(c.arguments);
        // The last argument labels a failure, which tells the rows for "Warning" and "3" apart.
        // The empty row needs its own branch because back() on an empty vector is undefined.
        EXPECT_EQ(options.threshold, c.threshold) << (c.arguments.empty() ? "" : c.arguments.back());
        EXPECT_EQ(options.console, c.console);
        EXPECT_TRUE(options.projectFilePath.empty());
    }
    // The test never creates this project, so parsing has to hand the path back as text, whether
    // or not the file is there.
    EXPECT_EQ(parse({"--projectFilePath", "/tmp/demo/demo.quil"}).projectFilePath, "/tmp/demo/demo.quil");
}

// A severity value that is not known falls back to info, but a command line that is itself
// malformed throws: an option nobody declared, or one left without its value.
TEST(StartOptions, ParserRejectsUnknownOptionsAndMissingValues) {
    EXPECT_THROW(parse({"--colour"}), boost::program_options::error);
    EXPECT_THROW(parse({"--loggerSeverityLevel"}), boost::program_options::error);
}

// The folders appear from the farther to the nearer one. With install/lib/bin as the program's
// folder, two levels up gives install/resources and one level up gives install/lib/resources.
TEST(ResourcesLookup, OneThenTwoLevelsUpElseNothing) {
    TempDir root;
    const fs::path appDir = root / "install/lib/bin";
    fs::create_directories(appDir);
    const QString app = QString::fromStdString(appDir.string());
    EXPECT_TRUE(findResourcesDir(app).isEmpty());

    fs::create_directories(root / "install/resources");
    EXPECT_EQ(findResourcesDir(app), app + "/../../resources");

    // Both folders exist from here on, so this check proves that the nearer one wins. The result
    // keeps its ".." parts, and a lookup that tidied the path would fail the comparison.
    fs::create_directories(root / "install/lib/resources");
    EXPECT_EQ(findResourcesDir(app), app + "/../resources");
}

TEST(ResourcesLookup, MissingResourcesShowTheBoxAndExitWithOne) {
    ModalResponder responder;
    // The answer is set up before the call, since a modal box holds its caller until somebody
    // closes it.
    responder.press(QDialogButtonBox::Ok);
    EXPECT_EQ(reportMissingResources(), 1);
    ASSERT_EQ(responder.seen().size(), 1u);
    EXPECT_EQ(responder.seen()[0].text, "Simulation resources not found.\nPlease contact Tarvesk!");
}

// The resources folder exists here but is empty, so the failure comes from building the window and
// not from the folder lookup. That ends with 1, while an exception out of the event loop ends with
// -1.
TEST(MainWindowGuard, MissingResourceFileIsFatalShownAndExitsWithOne) {
    TempDir emptyResources;
    LogCapture log;
    ModalResponder responder;
    responder.press(QDialogButtonBox::Ok);
    bool eventLoopRan = false;
    const int status = runMainWindow(QString::fromStdString(emptyResources.path().string()), QString(), [&] {
        eventLoopRan = true;
        return 0;
    });
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(eventLoopRan);
    ASSERT_EQ(responder.seen().size(), 1u);
    EXPECT_EQ(responder.seen()[0].title, "Error");
    EXPECT_TRUE(responder.seen()[0].text.startsWith("Quillon could not start:"));
    // Only the beginning is compared, because the reason for the failure follows it in the same
    // record.
    EXPECT_TRUE(containsPart(log.messages(severity_level::fatal), "Quillon could not start: "));
}

TEST(MainWindowGuard, EventLoopStatusOrMinusOneAfterAnEscapedException) {
    struct Case {
        // Each row replaces the event loop with a function that returns or throws. A standard
        // exception leaves two fatal records, the heading and its what() text; the thrown int has
        // no text to offer and leaves the heading alone, without the colon.
        std::function<int()> eventLoop;
        int status;
        std::vector<std::string> fatalRecords;
    };
    const Case cases[] = {
        {[] { return 7; }, 7, {}},
        {[]() -> int { throw std::runtime_error("disk on fire"); },
         -1,
         {"Unhandle exception, closing application : ", "disk on fire"}},
        {[]() -> int { throw 42; }, -1, {"Unhandle exception, closing application"}},
    };
    QSettings().setValue("version", "1.4.11"); // the window is shown: no version notes
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_EQ(runMainWindow(QUILLON_RESOURCES_DIR, QString(), c.eventLoop), c.status);
        // The whole list is compared, so order and number count, and the row that returns 7 must
        // log nothing fatal.
        EXPECT_EQ(log.messages(severity_level::fatal), c.fatalRecords);
    }
}

// Notes, when the loading dialog shows, whether a main window is on screen already.
class LoadingDialogWatch : public QObject {
public:
    // Stays false for a project that is refused before loading begins.
    bool loadingShown = false;
    bool windowShownBefore = false;

protected:
    // Installed on the application object, the filter sees the events of dialogs that the test has
    // no pointer to. The class is recognised by its exact meta-object name, so renaming
    // LoadingDialog would leave both flags false.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && QByteArray(watched->metaObject()->className()) == "LoadingDialog") {
            loadingShown = true;
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                // The flag is only ever raised, so one visible main window among the top-level
                // widgets is enough. The cast gives null for other widgets, and the && then skips
                // the visibility check.
                windowShownBefore = windowShownBefore || (qobject_cast<MainWindow*>(widget) && widget->isVisible());
            }
        }
        // Returning true would swallow the event, and the dialog would never receive its Show.
        return false;
    }
};

TEST(ProjectFilePathOption, TheProjectOpensBeforeTheWindowShowsAndARefusedOneLeavesTheStartPage) {
    TempDir dir;
    const fs::path example = dir / "example" / "cylinder-insert.quil";
    fs::create_directories(example.parent_path());
    // Both copies have the same content, so the refusal of the second one comes from its name,
    // with the ending in capitals.
    fs::copy_file(QUILLON_EXAMPLE_PROJECT, example);
    fs::copy_file(QUILLON_EXAMPLE_PROJECT, dir / "example" / "model.QUIL");
    QSettings().setValue("version", "1.4.11");
    struct Case {
        fs::path file;
        bool opened;
        QString title;
        QString box; // the refusal's box, as the start page's Open shows it
    };
    const Case cases[] = {
        {example, true, "cylinder-insert.quil - Quillon 1.4.11", ""},
        {dir / "example" / "model.QUIL", false, "Quillon 1.4.11", "File error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        LoadingDialogWatch watch;
        qApp->installEventFilter(&watch);
        ModalResponder responder;
        responder.leaveAlone("LoadingDialog");
        if (!c.box.isEmpty()) {
            responder.press(QDialogButtonBox::Ok);
        }
        bool opened = false;
        QString title;
        const int status = runMainWindow(QUILLON_RESOURCES_DIR, QString::fromStdString(c.file.string()), [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* window = qobject_cast<MainWindow*>(widget)) {
                    opened = window->currentWorld().initialized;
                    title = window->windowTitle();
                }
            }
            return 0;
        });
        qApp->removeEventFilter(&watch);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(watch.loadingShown, c.opened);
        // This says something only for the row that opens, as the flag is set nowhere but at the
        // loading dialog's Show.
        EXPECT_FALSE(watch.windowShownBefore) << "the loading dialog comes before the window";
        if (!c.box.isEmpty()) {
            ASSERT_EQ(responder.seen().size(), 1u);
            EXPECT_EQ(responder.seen()[0].title, c.box);
        }
    }
}

TEST(HandlerException, SlotExceptionIsLoggedWithStackShownAndTheWindowGoesOn) {
    QWidget window;
    auto* button = new QPushButton("Run", &window);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] {
        // Counted before the throw, so the failing click counts too and the total after the second
        // click is 2.
        ++clicks;
        if (clicks == 1) {
            throw std::runtime_error("slot failed on purpose");
        }
    });
    window.show();

    LogCapture log;
    QSize dialogSize;
    QString label;
    QString trace;
    ModalResponder responder;
    // Runs while the error dialog is open and copies out what the checks need later. The click on
    // Ok at its end closes the dialog; without it the simulated mouse click below would not
    // return.
    responder.act([&](QWidget* dialog) {
        dialogSize = dialog->size();
        label = dialog->findChild<QLabel*>()->text();
        trace = dialog->findChild<QPlainTextEdit*>()->toPlainText();
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(responder.seen().size(), 1u);
    EXPECT_EQ(responder.seen()[0].title, "Error");
    EXPECT_EQ(dialogSize, QSize(800, 600));
    EXPECT_EQ(label, "Exception caught:\n\tslot failed on purpose\n\nAssociated stack trace:");
    // The frames differ between builds and machines, so the test asks only that there are some.
    EXPECT_FALSE(trace.isEmpty());

    const auto fatal = log.messages(severity_level::fatal);
    ASSERT_EQ(fatal.size(), 3u);
    EXPECT_EQ(fatal[0], "Exception caught : ");
    EXPECT_EQ(fatal[1], "slot failed on purpose");
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the record begins with this heading. The next check wants something after it.
    EXPECT_EQ(fatal[2].rfind("Associated stack : \n", 0), 0u);
    EXPECT_GT(fatal[2].size(), std::string("Associated stack : \n").size());

    // The program goes on: the next click runs normally.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 2);
}

// The program itself, copied beside a resources folder without the element tables: start-up logs, fails to
// build the main window and waits in its error box, where the test stops it.
class QuillonProgram : public ::testing::Test {
protected:
    // Placing bin beside resources lets a lookup that goes one level up from the program succeed.
    // The folder stays empty, so the start gets past the lookup and fails at the main window.
    void SetUp() override {
        fs::create_directories(root / "bin");
        fs::create_directories(root / "resources");
        fs::copy_file(QUILLON_PROGRAM, root / "bin/Quillon");
        fs::permissions(root / "bin/Quillon", fs::owner_all);
    }

    struct Run {
        QString output;  // standard output
        QString logFile; // the run's log file
    };

    // Starts the program, polls it until the log holds the fatal line, then kills it, as nobody
    // will close its error box. The loop also ends if the program exits or after 600 passes,
    // roughly a minute at most in waiting; the caller has to check that the line was reached.
    Run runUntilStuck(const QStringList& arguments, const QProcessEnvironment& added = {}) {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A home inside the temporary folder keeps the logs apart from the user's own and fixes
        // where they are found.
        environment.insert("HOME", QString::fromStdString((root / "home").string()));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        // A limit set on the developer's machine must not leak into the run. The caller's
        // variables go in afterwards, since the other order would delete the very limit under
        // test.
        environment.remove("QUILLON_MEMORY_LIMIT");
        environment.insert(added);
        program.setProcessEnvironment(environment);
        program.start(QString::fromStdString((root / "bin/Quillon").string()), arguments);
        // An ASSERT cannot be used in a function that returns a value. If the start fails, the
        // loop is skipped and the empty log fails the caller's check.
        EXPECT_TRUE(program.waitForStarted(10000));
        Run run;
        const fs::path logs = root / "home/Tarvesk/Quillon/logs";
        for (int waited = 0; waited < 60000 && program.state() == QProcess::Running; waited += 100) {
            program.waitForReadyRead(100);
            run.output += QString::fromUtf8(program.readAllStandardOutput());
            // The log is read afresh on each pass and replaces the earlier text, while standard
            // output arrives in pieces and is appended.
            run.logFile = readLog(logs);
            if (run.logFile.contains("Quillon could not start")) {
                break;
            }
        }
        program.kill();
        program.waitForFinished(10000);
        // The loop stops on the log file, so the same line may still be on its way through the
        // pipe; this last read collects it.
        run.output += QString::fromUtf8(program.readAllStandardOutput());
        return run;
    }

    // An empty string means that no log has been written yet, which is normal in the first passes.
    // The first .log file met is taken, in no promised order, so a home folder should hold the log
    // of one run only.
    static QString readLog(const fs::path& logs) {
        if (!fs::exists(logs)) {
            return QString();
        }
        for (const fs::directory_entry& entry : fs::directory_iterator(logs)) {
            if (entry.path().extension() == ".log") {
                return QString::fromStdString(readFile(entry.path()));
            }
        }
        return QString();
    }

    TempDir root;
};

TEST_F(QuillonProgram, SeverityAndConsoleOptions) {
    struct Case {
        QStringList arguments;
        // With the threshold at warning the info line disappears, but the fatal line passes every
        // threshold and can serve as the stop signal in all rows.
        bool infoInLog;
        bool console;
    };
    const Case cases[] = {
        {{}, true, false},
        {{"--loggerSeverityLevel", "warning"}, false, false},
        {{"--loggerSeverityLevel", "Warning", "--console"}, true, true},
        {{"--loggerSeverityLevel", "3"}, true, false},
        {{"--console", "--loggerSeverityLevel", "warning"}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // Clears the previous row's log, which would otherwise end the wait at once and be checked
        // in place of the new one.
        fs::remove_all(root / "home");
        const Run run = runUntilStuck(c.arguments);
        ASSERT_TRUE(run.logFile.contains("<fatal> Quillon could not start")) << run.logFile.toStdString();
        EXPECT_EQ(run.logFile.contains("<info> QT plugins path :"), c.infoInLog);
        EXPECT_EQ(run.output.contains("Quillon could not start"), c.console) << run.output.toStdString();
        if (c.console) {
            // The console follows the same threshold as the file: the "Warning" row falls back to
            // info and shows the line in both, the "warning" row in neither.
            EXPECT_EQ(run.output.contains("QT plugins path :"), c.infoInLog);
        }
    }
}

// The desktop program cannot refuse to start over the memory limit's variable as QuillonCmd refuses to run,
// but one it cannot read is said, with the words QuillonCmd uses, rather than dropped in silence.
TEST_F(QuillonProgram, AMemoryLimitItCannotReadIsSaidInTheLog) {
    struct Case {
        // The last row shows that spaces around the number and an exponent are accepted: " 3e9 "
        // reads as 3000000000.
        const char* value;
        const char* problem; // nullptr: read as a limit, nothing said
    };
    const Case cases[] = {
        {"abc", "is not a memory limit: it is not a number"},
        {"-1", "is not a memory limit: it is below 0"},
        {" 3e9 ", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        fs::remove_all(root / "home");
        QProcessEnvironment limit;
        limit.insert("QUILLON_MEMORY_LIMIT", c.value);
        const Run run = runUntilStuck({}, limit);
        ASSERT_TRUE(run.logFile.contains("<fatal> Quillon could not start")) << run.logFile.toStdString();
        if (c.problem == nullptr) {
            // Looks for the variable's name and not for one message, so any remark about a
            // readable limit fails the row.
            EXPECT_FALSE(run.logFile.contains("QUILLON_MEMORY_LIMIT")) << run.logFile.toStdString();
        } else {
            // For "abc" the line must read: The environment variable QUILLON_MEMORY_LIMIT=abc is
            // not a memory limit: it is not a number. It is a warning, and the start carries on to
            // the usual fatal line.
            EXPECT_TRUE(run.logFile.contains(QString("<warning> The environment variable QUILLON_MEMORY_LIMIT=") +
                                             c.value + " " + c.problem))
                << run.logFile.toStdString();
            EXPECT_TRUE(run.logFile.contains("Until then it is ignored: runs plan on the memory the system has."));
        }
    }
}

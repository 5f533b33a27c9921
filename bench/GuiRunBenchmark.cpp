// A tomography run of the desktop program beside QuillonCmd on the same project and the same thread count.
//
// Each iteration runs QuillonCmd (a child process: `QuillonCmd <project> --Nthreads <threads>`, from the
// program's start to its exit, as a user times it) and then the desktop program's run of a copy of the same
// project (the main window of Quillon in this process, the projection tab on show, its "Run" button pressed,
// until the tab reports the run's end; the window was opened on the project before the timing). The two
// alternate, so that a change of the machine's load falls on both; the ratio is taken per pair.
//
// Cases: 0, the bundled example (90 projections of 256², 10 references and 5 dark images); 1, the same
// sample with 360 projections of 768² and 15 references and 15 dark images. `filled` 1: both programs write
// into the folder of their previous run, as a second run does (the desktop program asks, then deletes the old
// images; QuillonCmd writes over them); 0: both folders are emptied before each run, untimed.
//
// Figures: "cmd s" and "gui s" (wall clock), "gui/cmd" (the ratio of the pair), "cmd CPU s" and "gui CPU s"
// (CPU time of all threads of each program during its run), "gui thread CPU s" (the desktop program's GUI
// thread alone: what it spends showing the run). The manual time is the desktop program's run. Take the
// medians of repetitions and state the load (`uptime`): the machine may be shared.
//
// Settings, logs and the projects live in a temporary folder (HOME is pointed there). Run from
// build/release/bin, headless:
//     QT_QPA_PLATFORM=offscreen ./bench_gui_run --benchmark_repetitions=5
// or, with the 3-D view's OpenGL as on a desktop:
//     LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1920x1200x24" ./bench_gui_run --benchmark_repetitions=5

#include "interface/projection/ProjectionWidget.h"
#include "interface/shell/MainWindow.h"
#include "interface/shell/StartUp.h"

#include "core/Logger.h"
#include "world/ProjectFileHash.h"
#include "world/World.h"

#include <benchmark/benchmark.h>
#include <boost/filesystem/operations.hpp>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSurfaceFormat>
#include <QTabWidget>
#include <QTimer>
#include <QVTKOpenGLNativeWidget.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <memory>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = boost::filesystem;

namespace {

fs::path& scratch() {
    static fs::path folder;
    return folder;
}

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
}

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The bundled example (its meshes are in the file) copied into folder; case 1 gets the larger scan (its hash
// renewed, so that the file reads as the program's own).
fs::path copyProject(int caseId, const fs::path& folder) {
    const fs::path example(QUILLON_EXAMPLE_PROJECT);
    fs::create_directories(folder);
    const fs::path project = folder / example.filename();
    QFile in(QString::fromStdString(example.string()));
    if (!in.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot read " + example.string());
    }
    QJsonObject object = QJsonDocument::fromJson(in.readAll()).object();
    if (caseId == 1) {
        object["n"] = 360;
        object["width"] = 768;
        object["height"] = 768;
        object["Nrefs"] = 15;
        object["Ndarks"] = 15;
    }
    object.remove("hash");
    object["hash"] = QString::fromStdString(projectFileHash(object));
    QFile out(QString::fromStdString(project.string()));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw std::runtime_error("cannot write " + project.string());
    }
    out.write(QJsonDocument(object).toJson());
    return project;
}

void emptyFolder(const fs::path& folder) {
    boost::system::error_code error;
    fs::remove_all(folder, error);
}

struct CmdRun {
    double wallSeconds = 0;
    double cpuSeconds = 0;
};

// QuillonCmd beside this program, its records sent to /dev/null.
CmdRun runQuillonCmd(const fs::path& project, int threads) {
    const std::string program = QCoreApplication::applicationDirPath().toStdString() + "/QuillonCmd";
    const std::string threadText = std::to_string(threads);
    std::vector<std::string> arguments = {program, project.string(), "--Nthreads", threadText};
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + program);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    CmdRun run;
    run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("QuillonCmd failed on " + project.string());
    }
    return run;
}

// Answers the boxes a run asks (the deletion of the old images) with Yes as soon as they show, as the user
// who starts the run again: the time a user takes to read them is not the program's.
class BoxAnswerer : public QObject {
public:
    BoxAnswerer() { qApp->installEventFilter(this); }
    ~BoxAnswerer() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (box && event->type() == QEvent::Show) {
            QTimer::singleShot(0, box, [box] {
                if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
                    yes->click();
                } else {
                    box->accept();
                }
            });
        }
        return false;
    }
};

// Runs the event loop, as the program's own does, until done() holds (checked every 20 ms and after each
// `wake` signal of sender); false after timeoutMs.
template <class Condition, class Sender = QObject, class Signal = std::nullptr_t>
bool waitFor(Condition done, int timeoutMs, const Sender* sender = nullptr, Signal wake = nullptr) {
    if (done()) {
        return true;
    }
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    if constexpr (!std::is_same_v<Signal, std::nullptr_t>) {
        QObject::connect(sender, wake, &loop, [&] {
            if (done()) {
                loop.quit();
            }
        });
    }
    QTimer::singleShot(timeoutMs, &loop, [&loop] { loop.exit(1); });
    poll.start();
    return loop.exec() == 0;
}

// The desktop program, opened once per case on its own copy of the project.
class Desktop {
public:
    Desktop(int caseId, int threads) : caseId_(caseId), threads_(threads) {
        QSettings settings;
        settings.setValue("version", quillonVersionText); // no version notes
        settings.setValue("Ncpu", threads);
        project_ = copyProject(caseId, scratch() / ("gui-" + std::to_string(caseId)));
        window_ = std::make_unique<MainWindow>(findResourcesDir(QCoreApplication::applicationDirPath()));
        window_->resize(1600, 1000);
        window_->show();
        window_->openProjectFile(QString::fromStdString(project_.string()));
        if (!waitFor([this] { return window_->currentWorld().initialized; }, 60000)) {
            throw std::runtime_error("the project did not open");
        }
        window_->currentWorld().setNcpu(threads, false);
        tab_ = window_->findChild<ProjectionWidget*>();
        auto* tabs = window_->findChild<QTabWidget*>("tabWidget");
        tabs->setCurrentWidget(tab_);
        runButton_ = tab_->findChild<QPushButton*>("runSimulationButton");
        if (!tab_ || !runButton_) {
            throw std::runtime_error("no projection tab");
        }
    }

    bool matches(int caseId, int threads) const { return caseId == caseId_ && threads == threads_; }
    fs::path projectionsFolder() const { return fs::path(window_->currentWorld().projectionsDirectory); }

    // The run as the user starts it, once the preview the tab makes on its own is done.
    double run() {
        idle();
        bool ended = false;
        const QMetaObject::Connection end =
            QObject::connect(tab_, &ProjectionWidget::finished, [&ended] { ended = true; });
        QElapsedTimer clock;
        clock.start();
        runButton_->click();
        if (!waitFor([&ended] { return ended; }, 30 * 60 * 1000, tab_, &ProjectionWidget::finished)) {
            throw std::runtime_error("the run did not end");
        }
        const double elapsed = 1e-9 * static_cast<double>(clock.nsecsElapsed());
        QObject::disconnect(end);
        if (!fs::exists(projectionsFolder() / "proj_0000.tif")) {
            throw std::runtime_error("the run wrote no radiograph");
        }
        return elapsed;
    }

    void idle() {
        waitFor([this] { return !tab_->_isActive() && !tab_->isRunning() && !tab_->isReadingImage(); }, 600000);
        QCoreApplication::processEvents();
    }

private:
    int caseId_;
    int threads_;
    fs::path project_;
    std::unique_ptr<MainWindow> window_;
    ProjectionWidget* tab_ = nullptr;
    QPushButton* runButton_ = nullptr;
};

std::unique_ptr<Desktop>& desktop() {
    static std::unique_ptr<Desktop> instance;
    return instance;
}

fs::path cmdProject(int caseId) {
    static std::map<int, fs::path> projects;
    auto it = projects.find(caseId);
    if (it == projects.end()) {
        it = projects.emplace(caseId, copyProject(caseId, scratch() / ("cmd-" + std::to_string(caseId)))).first;
    }
    return it->second;
}

void BM_GuiOverCmd(benchmark::State& state) {
    const int caseId = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    const bool filled = state.range(2) != 0;
    const fs::path project = cmdProject(caseId);
    const fs::path cmdOutput = project.parent_path() / "projections";
    if (!desktop() || !desktop()->matches(caseId, threads)) {
        desktop().reset();
        desktop() = std::make_unique<Desktop>(caseId, threads);
        // Once untimed: caches warm, and both folders hold a run's images.
        runQuillonCmd(project, threads);
        desktop()->run();
    }
    double cmdSeconds = 0, cmdCpu = 0, guiSeconds = 0, guiCpu = 0, guiThreadCpu = 0, ratio = 0;
    for (auto _ : state) {
        if (!filled) {
            emptyFolder(cmdOutput);
            emptyFolder(desktop()->projectionsFolder());
        }
        const CmdRun cmd = runQuillonCmd(project, threads);
        desktop()->idle();
        const double cpuBefore = processCpuSeconds();
        const double threadBefore = threadCpuSeconds();
        const double gui = desktop()->run();
        guiCpu += processCpuSeconds() - cpuBefore;
        guiThreadCpu += threadCpuSeconds() - threadBefore;
        cmdSeconds += cmd.wallSeconds;
        cmdCpu += cmd.cpuSeconds;
        guiSeconds += gui;
        ratio += gui / cmd.wallSeconds;
        state.SetIterationTime(gui);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["cmd s"] = cmdSeconds / n;
    state.counters["gui s"] = guiSeconds / n;
    state.counters["gui/cmd"] = ratio / n;
    state.counters["cmd CPU s"] = cmdCpu / n;
    state.counters["gui CPU s"] = guiCpu / n;
    state.counters["gui thread CPU s"] = guiThreadCpu / n;
    state.SetLabel(std::string(caseId == 0 ? "example 90 x 256^2" : "360 x 768^2 + 15 refs/darks") + ", " +
                   std::to_string(threads) + " threads" + (filled ? ", second run into the filled folder" : ""));
}

// case, threads, filled
BENCHMARK(BM_GuiOverCmd)
    ->ArgsProduct({{0, 1}, {8}, {1, 0}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    scratch() = fs::temp_directory_path() / fs::unique_path("quillon-gui-bench-%%%%-%%%%");
    fs::create_directories(scratch() / "home");
    // The settings, the log folder and the recent projects of this run only.
    const std::string home = (scratch() / "home").string();
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);

    QSurfaceFormat::setDefaultFormat(QVTKOpenGLNativeWidget::defaultFormat());
    initLogging(false, boost::log::trivial::info, "Tarvesk", "Quillon", quillonVersionText);
    QApplication application(argc, argv);
    setApplicationIdentity();
    applyLookAndFeel(application);
    BoxAnswerer answerer;

    benchmark::Initialize(&argc, argv);
    int status = 0;
    try {
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        status = 1;
    }
    desktop().reset();
    benchmark::Shutdown();
    boost::system::error_code error;
    fs::remove_all(scratch(), error);
    return status;
}

// The signal hub: its signals in order, one emit function per signal (the scene geometry one emits two),
// queued drawing signals from another thread, and the two guards answered through the modal responder.

#include "widgets/WorldAccessor.h"

#include "image/ImageFileUtils.h"
#include "image/MemoryImageUtils.h"
#include "support/ModalResponder.h"
#include "support/TempDir.h"
#include "world/World.h"

#include <boost/filesystem/operations.hpp>

#include <QMessageBox>
#include <QMetaMethod>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace fs = boost::filesystem;

namespace {

// What an undo's question is about: every folder when the radiographs are stale, else the reconstructions and the
// temporary images.
const std::vector<ImageFolder> everyFolder = {ImageFolder::Projections, ImageFolder::Reconstructions,
                                              ImageFolder::Temporary};
// Leaves out Projections: with only radiographs on disk, a restore asked about these folders
// raises no question.
const std::vector<ImageFolder> reconstructionFolders = {ImageFolder::Reconstructions, ImageFolder::Temporary};

// Written in Qt's normalized form, without spaces, const or reference signs, since the strings are
// compared with methodSignature() and also used to connect the spies. The order is that of the
// declarations, so a new signal needs its entry at the same place here.
const char* const signalSignatures[] = {
    "onSceneGeometryParamsModified()",
    "onProjectionParamsModified()",
    "onReconstructionParamsModified()",
    "onReconstructionGeometryModified()",
    "onOtherParamsModified()",
    "onDeleteProjections()",
    "onDeleteReconstruction()",
    "onDeleteReconstructionPreprocessing()",
    "onSaveProject()",
    "onMCSParamsModified()",
    "onRunMonteCarlo(bool,bool)",
    "onClearMonteCarloPreview()",
    "onDrawPoint(glm::vec3,glm::vec3)",
    "onDrawSegment(glm::vec3,glm::vec3,glm::vec3)",
    "onRefresh3D()",
    "onPreviewAngleChanged(double)",
    "onSaveSpectrum(QString)",
    "onSimulationProgress(QString,double,double)",
    "onStopSimulation()",
    "onOpenDocumentation()",
    "onOpenQuickStartup()",
    "onShowTutorialVideo()",
    "onOpenExamplesDir()",
};

// Reads the signals from the static meta object, so a signal that is added, removed, moved or
// given other argument types fails the comparison.
TEST(WorldAccessor, DeclaresItsSignalsInOrder) {
    const QMetaObject& meta = WorldAccessor::staticMetaObject;
    std::vector<std::string> signatures;
    // methodOffset() skips what is inherited from QObject, such as destroyed(); the type check
    // leaves out slots and invokable methods.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        if (meta.method(i).methodType() == QMetaMethod::Signal) {
            signatures.push_back(meta.method(i).methodSignature().toStdString());
        }
    }
    EXPECT_EQ(signatures, std::vector<std::string>(std::begin(signalSignatures), std::end(signalSignatures)));
    // Two calls must give the same object, because the emit functions and the receivers meet on
    // it.
    EXPECT_EQ(WorldAccessor::instance(), WorldAccessor::instance());
    EXPECT_EQ(WorldAccessor::instance()->parent(), nullptr);
}

// One emit function and what it must cause. Functions without arguments are stored as they are;
// the others are wrapped in a lambda that supplies the values listed in arguments.
struct EmitCase {
    const char* name;
    std::function<void()> emitIt;
    const char* signature;
    QList<QVariant> arguments;
};

void PrintTo(const EmitCase& c, std::ostream* os) {
    *os << c.name;
}

// Wraps a vector as a QVariant, the form in which a signal spy records its arguments.
QVariant vec(float x, float y, float z) {
    return QVariant::fromValue(glm::vec3(x, y, z));
}

class WorldAccessorEmit : public ::testing::TestWithParam<EmitCase> {};

// Listens to all the signals in the list while one emit function runs, then expects a single
// recording with the right signature and arguments. This finds a wrong signal as well as an extra
// one.
TEST_P(WorldAccessorEmit, EmitsItsOneSignalWithItsArguments) {
    std::vector<std::pair<std::string, QList<QVariant>>> fired;
    {
        // The spies live in this block only; what they recorded is copied to fired, which outlives
        // them.
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (const char* signature : signalSignatures) {
            // The leading 2 is what Qt's SIGNAL() macro puts before a signature, the form in which
            // QSignalSpy takes a signal by name.
            spies.push_back(std::make_unique<QSignalSpy>(WorldAccessor::instance(), QByteArray("2") + signature));
        }
        GetParam().emitIt();
        // spies[i] was made from signalSignatures[i], so the index gives back the name of the
        // signal.
        for (size_t i = 0; i < spies.size(); ++i) {
            for (const QList<QVariant>& arguments : *spies[i]) {
                fired.emplace_back(signalSignatures[i], arguments);
            }
        }
    }
    // ASSERT, since fired[0] is read next and would not exist if nothing had been emitted.
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].first, GetParam().signature);
    ASSERT_EQ(fired[0].second.size(), GetParam().arguments.size());
    for (int i = 0; i < fired[0].second.size(); ++i) {
        const QVariant& expected = GetParam().arguments[i];
        // Vectors are taken out and compared as glm::vec3, so the result does not rest on how
        // QVariant compares a type that is not its own.
        if (expected.userType() == qMetaTypeId<glm::vec3>()) {
            EXPECT_EQ(fired[0].second[i].value<glm::vec3>(), expected.value<glm::vec3>()) << "argument " << i;
        } else {
            EXPECT_EQ(fired[0].second[i], expected) << "argument " << i;
        }
    }
}

// emitSceneGeometryParamsModified is not in this list: it emits two signals and would fail the
// check for exactly one; the next test covers it. The last argument names each test after its
// case, so the names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    AllEmitters, WorldAccessorEmit,
    ::testing::Values(
        EmitCase{"Projection", WorldAccessor::emitProjectionParamsModified, "onProjectionParamsModified()", {}},
        EmitCase{
            "Reconstruction", WorldAccessor::emitReconstructionParamsModified, "onReconstructionParamsModified()", {}},
        EmitCase{"ReconstructionGeometry",
                 WorldAccessor::emitReconstructionGeometryModified,
                 "onReconstructionGeometryModified()",
                 {}},
        EmitCase{"Other", WorldAccessor::emitOtherParamsModified, "onOtherParamsModified()", {}},
        EmitCase{"DeleteProjections", WorldAccessor::emitDeleteProjections, "onDeleteProjections()", {}},
        EmitCase{"DeleteReconstruction", WorldAccessor::emitDeleteReconstruction, "onDeleteReconstruction()", {}},
        EmitCase{"DeletePreprocessing",
                 WorldAccessor::emitDeleteReconstructionPreprocessing,
                 "onDeleteReconstructionPreprocessing()",
                 {}},
        EmitCase{"SaveProject", WorldAccessor::emitSaveProject, "onSaveProject()", {}},
        EmitCase{"MCSParams", WorldAccessor::emitMCSParamsModified, "onMCSParamsModified()", {}},
        EmitCase{"RunMonteCarlo",
                 [] { WorldAccessor::emitRunMonteCarlo(true, false); },
                 "onRunMonteCarlo(bool,bool)",
                 {true, false}},
        EmitCase{"ClearPreview", WorldAccessor::emitClearMonteCarloPreview, "onClearMonteCarloPreview()", {}},
        EmitCase{"DrawPoint",
                 [] {
                     // The two vectors differ, so passing them on in the wrong order would fail
                     // the comparison.
                     WorldAccessor::emitDrawPoint({1, 2, 3}, {0.5f, 0, 1});
                 },
                 "onDrawPoint(glm::vec3,glm::vec3)",
                 {vec(1, 2, 3), vec(0.5f, 0, 1)}},
        EmitCase{"DrawSegment",
                 [] {
                     // Three different vectors, for the same reason: any exchange between them
                     // shows.
                     WorldAccessor::emitDrawSegment({1, 2, 3}, {4, 5, 6}, {0, 1, 0});
                 },
                 "onDrawSegment(glm::vec3,glm::vec3,glm::vec3)",
                 {vec(1, 2, 3), vec(4, 5, 6), vec(0, 1, 0)}},
        EmitCase{"Refresh3D", WorldAccessor::emitRefresh3D, "onRefresh3D()", {}},
        EmitCase{"PreviewAngle",
                 [] { WorldAccessor::emitPreviewAngleChanged(12.5); },
                 "onPreviewAngleChanged(double)",
                 {12.5}},
        EmitCase{"SaveSpectrum",
                 [] { WorldAccessor::emitSaveSpectrum("spectra/tube"); },
                 "onSaveSpectrum(QString)",
                 {QString("spectra/tube")}},
        EmitCase{"Progress",
                 [] { WorldAccessor::emitSimulationProgress("Projections", 0.25, 90); },
                 "onSimulationProgress(QString,double,double)",
                 {QString("Projections"), 0.25, 90.0}},
        EmitCase{"Stop", WorldAccessor::emitStopSimulation, "onStopSimulation()", {}},
        EmitCase{"Documentation", WorldAccessor::emitOpenDocumentation, "onOpenDocumentation()", {}},
        EmitCase{"QuickStartup", WorldAccessor::emitOpenQuickStartup, "onOpenQuickStartup()", {}},
        EmitCase{"TutorialVideo", WorldAccessor::emitShowTutorialVideo, "onShowTutorialVideo()", {}},
        EmitCase{"ExamplesDir", WorldAccessor::emitOpenExamplesDir, "onOpenExamplesDir()", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Records the order of arrival of the two signals that one call emits. Both ends live in this
// thread, so the slots run directly and the list is complete when the emit function returns,
// without an event loop.
TEST(WorldAccessor, SceneGeometryAnnouncesTheSceneThenTheProjections) {
    std::vector<std::string> order;
    // The context object of both connections. Declared after order, it is destroyed first and ends
    // the connections before the list they write to goes.
    QObject receiver;
    QObject::connect(WorldAccessor::instance(), &WorldAccessor::onSceneGeometryParamsModified, &receiver,
                     [&order] { order.push_back("scene geometry"); });
    QObject::connect(WorldAccessor::instance(), &WorldAccessor::onProjectionParamsModified, &receiver,
                     [&order] { order.push_back("projection parameters"); });
    WorldAccessor::emitSceneGeometryParamsModified();
    EXPECT_EQ(order, (std::vector<std::string>{"scene geometry", "projection parameters"}));
}

// With the default connection type Qt compares the emitting thread with the receiver's thread.
// They differ here, so the call is posted to the GUI thread with copies of its arguments.
TEST(WorldAccessor, DrawingFromAWorkerThreadArrivesQueuedInTheGuiThread) {
    std::vector<glm::vec3> points;
    std::vector<std::thread::id> threads;
    QObject receiver; // in the GUI thread
    QObject::connect(WorldAccessor::instance(), &WorldAccessor::onDrawSegment, &receiver,
                     [&](glm::vec3 start, glm::vec3 end, glm::vec3 colour) {
                         // One signal adds three vectors to points but one id to threads, so a
                         // second delivery would show in both lists.
                         points.insert(points.end(), {start, end, colour});
                         threads.push_back(std::this_thread::get_id());
                     });
    std::thread worker([] { WorldAccessor::emitDrawSegment({1, 2, 3}, {4, 5, 6}, {1, 0, 0}); });
    // The worker has emitted and ended before anything is checked. As this thread has not run its
    // event loop since, the posted call must still be waiting.
    worker.join();
    EXPECT_TRUE(points.empty()) << "delivered by the GUI thread's event loop, not by the worker";
    // qWaitFor runs the event loop, which is what delivers the posted call.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !points.empty(); }, 10000));
    EXPECT_EQ(points, (std::vector<glm::vec3>{{1, 2, 3}, {4, 5, 6}, {1, 0, 0}}));
    // Exactly one entry: the slot ran once, and in the thread that runs this test.
    EXPECT_EQ(threads, std::vector<std::thread::id>{std::this_thread::get_id()});
}

// A World whose folders lie in a temporary project, with a scan of one projection and one reference.
class WorldAccessorGuards : public ::testing::Test {
protected:
    // Creates the folders empty, so a test starts without results on disk and writes just those
    // its question is about.
    void SetUp() override {
        world.setDirectories("", (dir / "project").string());
        world.projectionsDirectory = (dir / "project" / "projections").string();
        world.reconstructionDirectory = (dir / "project" / "reconstructions").string();
        fs::create_directories(world.projectionsDirectory);
        fs::create_directories(world.reconstructionDirectory);
        // The counts agree with the two files of writeRadiographs(): one projection, one
        // reference, no dark image.
        world.n = 1;
        world.Nrefs = 1;
        world.Ndarks = 0;
        // The same 8 by 4 pixels as the images written below.
        world.width = 8;
        world.height = 4;
    }
    // Puts the whole scan on disk: the files for projection 0 and reference 0. SetUp() must have
    // made the folder.
    void writeRadiographs() {
        for (const char* name : {"proj_0000.tif", "ref_0000.tif"}) {
            writeToTiffFile(fs::path(world.projectionsDirectory) / name, *createMemoryImage(UINT16, 8, 4, 1));
        }
    }
    void writeReconstruction() {
        // 8 * 8 * 8 * 4 = 2048 zero bytes: the 8x8x8 voxels of the file name at four bytes each.
        writeFile(fs::path(world.reconstructionDirectory) / "rec_8x8x8.raw", std::string(8 * 8 * 8 * 4, '\0'));
    }

    TempDir dir;
    World world;
};

// The folders exist but are empty. True means that the caller may go on, here without having
// asked.
TEST_F(WorldAccessorGuards, NoResultsOnDiskMeansNoQuestion) {
    ModalResponder responder; // any dialog would fail the test
    EXPECT_TRUE(WorldAccessor::confirmProjectionsDeletion(world));
    EXPECT_TRUE(WorldAccessor::confirmReconstructionsDeletion(world));
    EXPECT_TRUE(responder.seen().empty());
}

// One way to answer a guard's box. The script tells the responder what to do before the guard is
// called, because the guard does not return until its box has closed; expected is the guard's
// result.
struct GuardAnswer {
    const char* name;
    std::function<void(ModalResponder&)> script;
    bool expected;
};

void PrintTo(const GuardAnswer& c, std::ostream* os) {
    *os << c.name;
}

// Uses WithParamInterface because the fixture is already a gtest Test; TestWithParam would add a
// second Test base.
class WorldAccessorGuardAnswers : public WorldAccessorGuards, public ::testing::WithParamInterface<GuardAnswer> {};

// Runs once for each answer, with radiographs on disk so that there is something to ask about.
TEST_P(WorldAccessorGuardAnswers, TheProjectionGuardAsksAndFollowsTheAnswer) {
    writeRadiographs();
    ModalResponder responder;
    GetParam().script(responder);
    EXPECT_EQ(WorldAccessor::confirmProjectionsDeletion(world), GetParam().expected);
    // ASSERT, because the lines below read the first recorded dialog.
    ASSERT_EQ(responder.seen().size(), 1u);
    EXPECT_EQ(responder.seen()[0].title, "Simulation already generated");
    EXPECT_EQ(responder.seen()[0].text, "Radiographs already generated. If you continue, they will be deleted.");
    // The guard only returns the answer. The file must therefore remain after Ok as well as after
    // Cancel.
    EXPECT_TRUE(fs::exists(fs::path(world.projectionsDirectory) / "proj_0000.tif")) << "the guard deletes nothing";
}

// Only a reconstruction is on disk here, so the question comes from the reconstruction folder and
// not from radiographs.
TEST_P(WorldAccessorGuardAnswers, TheReconstructionGuardAsksAndFollowsTheAnswer) {
    writeReconstruction();
    ModalResponder responder;
    GetParam().script(responder);
    EXPECT_EQ(WorldAccessor::confirmReconstructionsDeletion(world), GetParam().expected);
    ASSERT_EQ(responder.seen().size(), 1u);
    EXPECT_EQ(responder.seen()[0].title, "Reconstruction(s) already generated");
    EXPECT_EQ(responder.seen()[0].text, "Reconstruction image(s) already generated, modifying this setting will "
                                        "cause the already reconstructioned imaged to be deleted.");
}

// Only Ok lets the caller go on. Escape and closing the window count as Cancel, so leaving the box
// without a choice keeps the images. With two tests and four answers this makes eight tests.
INSTANTIATE_TEST_SUITE_P(
    Answers, WorldAccessorGuardAnswers,
    ::testing::Values(GuardAnswer{"Ok", [](ModalResponder& r) { r.press(QDialogButtonBox::Ok); }, true},
                      GuardAnswer{"Cancel", [](ModalResponder& r) { r.press(QDialogButtonBox::Cancel); }, false},
                      GuardAnswer{"Escape", [](ModalResponder& r) { r.pressEscape(); }, false},
                      GuardAnswer{"Close", [](ModalResponder& r) { r.closeWindow(); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// While a run is on, each guard whose images the run reads or writes asks whether to stop it, even with no
// image on disk yet; a tomography run writes no reconstruction.
TEST_F(WorldAccessorGuards, DuringARunTheGuardsAskWhetherToStopIt) {
    // Each row pairs a kind of run with a guard. The functions are static, so plain function
    // pointers can hold them.
    const struct {
        const char* run;
        void (*setRunning)(bool);
        bool (*guard)(const World&);
        const char* title; // empty: no question
        const char* text;
    } cases[] = {
        {"simulation", WorldAccessor::setSimulationRunning, WorldAccessor::confirmProjectionsDeletion,
         "Simulation running", "A simulation is running. If you continue, it will be stopped and its images deleted."},
        {"simulation", WorldAccessor::setSimulationRunning, WorldAccessor::confirmReconstructionsDeletion, "", ""},
        // The radiographs it reads would go: the question says so.
        {"reconstruction", WorldAccessor::setReconstructionRunning, WorldAccessor::confirmProjectionsDeletion,
         "Reconstruction running",
         "A reconstruction of this window is reading the radiographs that would be deleted. If you continue, it "
         "will be stopped and its images deleted."},
        {"reconstruction", WorldAccessor::setReconstructionRunning, WorldAccessor::confirmReconstructionsDeletion,
         "Reconstruction running",
         "A reconstruction is running. If you continue, it will be stopped and its images deleted."},
    };
    // No images are written in this test, so a question can come only from the running flag.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.run) + " " + c.title);
        // The flag is set through a static function and is not part of the fixture, so each pass
        // has to set it and take it back.
        c.setRunning(true);
        ModalResponder responder;
        // An answer is queued only where a question is expected; the row with the empty title must
        // pass without any dialog.
        if (*c.title != '\0') {
            responder.press(QDialogButtonBox::Cancel);
        }
        // An empty title means no question and so true; in the other rows the queued Cancel gives
        // false.
        EXPECT_EQ(c.guard(world), *c.title == '\0');
        // Cleared before the ASSERT below, which returns from the test when it fails and would
        // leave the flag set for later tests.
        c.setRunning(false);
        ASSERT_EQ(responder.seen().size(), *c.title == '\0' ? 0u : 1u);
        if (!responder.seen().empty()) {
            EXPECT_EQ(responder.seen()[0].title, c.title);
            EXPECT_EQ(responder.seen()[0].text, c.text);
        }
    }
}

// While this window's work for a project closed before holds the projections folder (the main window's hook
// says what it does there), every guard says so, without listing that folder, and counts what is left as the
// work goes on while the box is up; once the work has ended the box says so. OK makes the edit (and the undo
// deletes), Cancel changes nothing. Work in another folder asks nothing of its own.
TEST_F(WorldAccessorGuards, WorkOfAClosedProjectInTheFolderIsSaidCountedLiveByEveryGuard) {
    // With radiographs on disk the projection guard would ask its usual question; the box about
    // the closed project's work must come in its place.
    writeRadiographs();
    // The guards hand the hook the folder name as it is shown to the user, so the test compares
    // with that form and not with the path itself.
    const std::string folder = WorldAccessor::shownFolderName(world.projectionsDirectory).toUtf8().toStdString();
    int left = 3;
    // Stands in for the main window's hook. An empty text means that no such work is in the
    // folder. Both values are captured by reference, so a change of left shows at the next call: 3
    // gives "3 left.", 0 gives an empty text.
    WorldAccessor::setClosedProjectWork([&folder, &left](const std::string& asked) {
        return asked != folder || left == 0 ? QString()
                                            : QString("Deleting in %1: %2 left.").arg(asked.c_str()).arg(left);
    });
    // A destructor does this because a failing ASSERT returns early, and the hook would then stay
    // set with references to locals that are gone.
    struct Unhook {
        ~Unhook() { WorldAccessor::setClosedProjectWork({}); }
    } unhook; // before the values the hook reads go
    const QString ended =
        "The work of the project closed before has ended meanwhile in " + QString::fromStdString(folder) + ".";
    const struct {
        const char* name;
        std::function<bool()> guard;
        QDialogButtonBox::StandardButton answer;
        bool lastsToTheEnd; // the box stays up until the work has ended
        bool expected;
    } cases[] = {
        {"projections, OK", [this] { return WorldAccessor::confirmProjectionsDeletion(world); }, QDialogButtonBox::Ok,
         false, true},
        {"reconstructions, Cancel", [this] { return WorldAccessor::confirmReconstructionsDeletion(world); },
         QDialogButtonBox::Cancel, false, false},
        {"undo, OK once the work has ended",
         [this] {
             return WorldAccessor::confirmRestore(world, everyFolder, false) ==
                    WorldAccessor::RestoreAnswer::DeleteImages;
         },
         QDialogButtonBox::Ok, true, true},
    };
    // The cases share one hook, so each starts again from three images left.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        left = 3;
        QStringList texts;
        ModalResponder responder;
        responder.act(
            [&](QWidget* dialog) {
                // Runs while the box is open and the guard waits. It collects three texts: the
                // first message, the message after the count has changed, and the question below
                // it.
                auto* box = qobject_cast<QMessageBox*>(dialog);
                texts << box->text();
                left = c.lastsToTheEnd ? 0 : 2; // the work goes on while the user reads
                // Nothing tells the box about the new count; it has to ask the hook again by
                // itself. The wait runs the event loop, which lets it do so, and gives up after
                // five seconds.
                EXPECT_TRUE(QTest::qWaitFor([&] { return box->text() != texts.first(); }, 5000));
                texts << box->text() << box->informativeText();
                // Closes the box and so lets the guard return; without a click the guard would go
                // on waiting.
                box->button(static_cast<QMessageBox::StandardButton>(c.answer))->click();
            },
            "Images being deleted");
        // When the guard returns, the actions above have run and texts is filled.
        EXPECT_EQ(c.guard(), c.expected);
        // If no box came up the list is empty; the ASSERT stops before the indexes below are used.
        ASSERT_EQ(texts.size(), 3);
        EXPECT_EQ(texts[0], "Deleting in " + QString::fromStdString(folder) + ": 3 left.");
        // With 2 left the same sentence has a new count; with 0 left the hook's empty text makes
        // the box say that the work has ended.
        EXPECT_EQ(texts[1], c.lastsToTheEnd ? ended : "Deleting in " + QString::fromStdString(folder) + ": 2 left.");
        // The question changes too: once the work has ended the images go now, before that they go
        // when it ends.
        EXPECT_EQ(texts[2], c.lastsToTheEnd ? "If you continue, the setting changes and the images of this project "
                                              "are deleted now."
                                            : "If you continue, the setting changes; the images of this project "
                                              "that are still there once that has ended are deleted then.");
    }
    // Work in another project's folder: the usual question.
    world.projectionsDirectory = (dir / "project" / "elsewhere").string();
    // A new, empty folder; radiographs are written into it so that the usual question has a reason
    // to appear.
    fs::create_directories(world.projectionsDirectory);
    writeRadiographs();
    // The last case left 0, which would silence the hook in any folder. With 3 left, only the
    // different folder name can explain why the usual question comes.
    left = 3;
    ModalResponder responder;
    // The title given here is that of the usual question, not of the box about images being
    // deleted.
    responder.press(QDialogButtonBox::Cancel, "Simulation already generated");
    EXPECT_FALSE(WorldAccessor::confirmProjectionsDeletion(world));
}

// The question before an undo or a redo: the guard's title, three answers, none asked when nothing would go
// (a restored state whose folders hold no image of the kinds that go).
TEST_F(WorldAccessorGuards, TheRestoreQuestionHasThreeAnswersAndNamesTheStep) {
    using Answer = WorldAccessor::RestoreAnswer;
    // The first two flags say what is on disk, projectionsGo which folders the step would empty,
    // and redo which verb the question uses. Rows without a title expect DeleteImages: with
    // nothing to lose, the restore goes on as if the user had agreed.
    const struct {
        const char* name;
        bool radiographs;
        bool reconstruction;
        bool projectionsGo;
        bool redo;
        std::function<void(ModalResponder&)> script;
        Answer expected;
        const char* title; // empty: no question
        const char* text;
    } cases[] = {
        {"undo, Yes", true, false, true, false, [](ModalResponder& r) { r.press(QDialogButtonBox::Yes); },
         Answer::DeleteImages, "Simulation already generated",
         "Radiographs already generated. Undo the change and delete them?"},
        {"redo, No", true, false, true, true, [](ModalResponder& r) { r.press(QDialogButtonBox::No); },
         Answer::KeepImages, "Simulation already generated",
         "Radiographs already generated. Redo the change and delete them?"},
        {"undo, Cancel", true, false, true, false, [](ModalResponder& r) { r.press(QDialogButtonBox::Cancel); },
         Answer::Cancel, "Simulation already generated",
         "Radiographs already generated. Undo the change and delete them?"},
        {"redo, closed", false, true, false, true, [](ModalResponder& r) { r.closeWindow(); }, Answer::Cancel,
         "Reconstruction(s) already generated",
         "Reconstruction image(s) already generated. Redo the change and delete them?"},
        {"undo of a reconstruction setting, Escape", false, true, false, false,
         [](ModalResponder& r) { r.pressEscape(); }, Answer::Cancel, "Reconstruction(s) already generated",
         "Reconstruction image(s) already generated. Undo the change and delete them?"},
        {"radiographs only, a reconstruction setting", true, false, false, false, [](ModalResponder&) {},
         Answer::DeleteImages, "", ""},
        {"nothing on disk", false, false, true, false, [](ModalResponder&) {}, Answer::DeleteImages, "", ""},
    };
    // The rows share one fixture, so the folders are emptied and made again each time; files of an
    // earlier row would otherwise raise a question in a later one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(world.projectionsDirectory);
        fs::remove_all(world.reconstructionDirectory);
        fs::create_directories(world.projectionsDirectory);
        fs::create_directories(world.reconstructionDirectory);
        if (c.radiographs) {
            writeRadiographs();
        }
        if (c.reconstruction) {
            writeReconstruction();
        }
        ModalResponder responder;
        c.script(responder);
        // For example, "radiographs only, a reconstruction setting" has proj_0000.tif on disk but
        // asks about reconstructionFolders, which do not include the projections. No dialog opens
        // and the answer is DeleteImages.
        EXPECT_EQ(WorldAccessor::confirmRestore(world, c.projectionsGo ? everyFolder : reconstructionFolders, c.redo),
                  c.expected);
        // One dialog at most, even when the step concerns several folders.
        ASSERT_EQ(responder.seen().size(), *c.title == '\0' ? 0u : 1u);
        if (!responder.seen().empty()) {
            EXPECT_EQ(responder.seen()[0].title, c.title);
            EXPECT_EQ(responder.seen()[0].text, c.text);
            EXPECT_TRUE(responder.seen()[0].informativeText.endsWith("Cancel leaves the project as it is."))
                << responder.seen()[0].informativeText.toStdString();
        }
        // The file must be there exactly when this row wrote it, also after Yes: deleting is left
        // to the caller.
        EXPECT_EQ(fs::exists(fs::path(world.projectionsDirectory) / "proj_0000.tif"), c.radiographs)
            << "the question deletes nothing";
    }
}

// The answers are used in the order they were queued. The first Ok deletes nothing, so the
// radiographs are still there and the second call asks again; Cancel then gives false, which shows
// that the earlier Ok was not remembered.
TEST_F(WorldAccessorGuards, EveryAskGetsItsOwnDialog) {
    writeRadiographs();
    ModalResponder responder;
    responder.press(QDialogButtonBox::Ok).press(QDialogButtonBox::Cancel);
    EXPECT_TRUE(WorldAccessor::confirmProjectionsDeletion(world));
    EXPECT_FALSE(WorldAccessor::confirmProjectionsDeletion(world));
    EXPECT_EQ(responder.seen().size(), 2u);
}

} // namespace

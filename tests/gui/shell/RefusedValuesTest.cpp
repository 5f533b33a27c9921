// Values refused in the editors of the main window, driven on a copy of the bundled example as a user drives
// it: the program ends with its window whatever is refused on show, a refused value is never saved or run in
// silence, a refused text ends with its project, and a preset is held to the bounds a typed value is.

#include "interface/projection/ProjectionInfoWidget.h"
#include "interface/projection/ProjectionWidget.h"
#include "interface/shell/GpuDevices.h"
#include "interface/shell/MainWindow.h"
#include "interface/shell/StartUp.h"
#include "interface/worldWidget/frame/SceneElementPropertiesWidget.h"
#include "interface/worldWidget/frame/SceneWidget.h"
#include "interface/worldWidget/scene/SceneTreeWidget.h"
#include "interface/worldWidget/source/SourceWidget.h"

#include "ProjectOpening.h"

#include "core/Logger.h"
#include "support/ComboTexts.h"
#include "support/ModalResponder.h"
#include "support/Screenshot.h"
#include "support/TempDir.h"
#include "support/TypedEntry.h"
#include "widgets/FormulaField.h"
#include "widgets/RefusedTexts.h"
#include "widgets/SpinBox.h"
#include "widgets/viewer/HistogramWidget.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

// Readable failures: texts as text.
static void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

const char* const refusedFlag = "background: rgb(125, 18, 20)";

// What a user does in the window: the scene tree, the editors, the Projections tab.
class WindowUser {
public:
    explicit WindowUser(MainWindow& window) : window(window) {}

    // Until the edits so far are recorded and the previews they started are shown.
    void settle() {
        QCoreApplication::processEvents();
        EXPECT_TRUE(QTest::qWaitFor([this] { return !window.isRecordingPending(); }, 30000));
        EXPECT_TRUE(QTest::qWaitFor([this] { return !tab()->_isActive() && !tab()->isReadingImage(); }, 60000));
        QTest::qWait(50);
    }

    // The scene tree's entry named by its path of positions (top-level entry first).
    QTreeWidgetItem* treeItem(const std::vector<int>& path) {
        QTreeWidgetItem* item = nullptr;
        for (const int position : path) {
            item = item ? item->child(position) : window.findChild<SceneTreeWidget*>()->topLevelItem(position);
        }
        return item;
    }
    template <typename Field> Field* clickTreeThenField(const std::vector<int>& path, const char* name) {
        return ::clickTreeThenField<Field>(window, treeItem(path), name);
    }
    SpinBox* voltage() { return clickTreeThenField<SpinBox>({0, 0}, "voltageSpinBox"); }
    // The example's copper wire: the cylinder's second sub-component.
    QLineEdit* copperWireComposition() { return clickTreeThenField<QLineEdit>({1, 0, 1}, "compositionEdit"); }

    ProjectionWidget* tab() { return window.findChild<ProjectionWidget*>("projectionTab"); }
    void showProjectionTab() { window.findChild<QTabWidget*>("tabWidget")->setCurrentWidget(tab()); }
    void pressRun() {
        QPushButton* run = tab()->infoWidget()->findChild<QPushButton*>("runSimulationButton");
        QTest::mousePress(run, Qt::LeftButton);
        QTest::mouseRelease(run, Qt::LeftButton);
    }
    // Ctrl+S where the keyboard is: the field with the focus, else the window.
    void pressControlS() {
        QWidget* focused = window.focusWidget();
        QTest::keyClick(focused ? focused : &window, Qt::Key_S, Qt::ControlModifier);
    }
    void quit() { window.findChild<QAction*>("actionQuit")->trigger(); }
    // The example's detector is a flat panel: the user makes it a lens by clicking its direct coupling off.
    void makeTheDetectorALens() {
        auto* flat = clickTreeThenField<QCheckBox>({0, 1, 2}, "DirectCouplingCheckBox");
        ASSERT_NE(flat, nullptr);
        QTest::mouseClick(flat, Qt::LeftButton, {}, QPoint(5, flat->height() / 2));
        settle();
    }

private:
    MainWindow& window;
};

// The copy of the example and the settings of a first start without version notes.
class ExampleCopy : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings().clear();
        QSettings().setValue("version", "1.4.11");
        fs::create_directories(project.parent_path());
        fs::copy_file(QUILLON_EXAMPLE_PROJECT, project);
    }

    QJsonObject savedProject() const {
        QFile file(q(project));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).object();
    }
    QByteArray fileBytes() const {
        QFile file(q(project));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    ScopedGpuDevices noGpu{{}};
    TempDir dir;
    fs::path project = dir / "example" / "cylinder-insert.quil";
};

// ---- Quit ends the program ----

struct QuitCase {
    const char* name;
    std::function<void(WindowUser&)> refuse; // leaves a refused value on show
    std::function<void(ModalResponder&)> answers;
    double savedCurrent; // µA in the file afterwards: 100 as in the example, 200 when the edit was saved
};

void PrintTo(const QuitCase& c, std::ostream* os) {
    *os << c.name;
}

class QuitWithARefusedValue : public ExampleCopy, public ::testing::WithParamInterface<QuitCase> {};

// The program as main() runs it, with the project given on the command line: a refused value on show, then
// File > Quit. The event loop ends: the program returns from its window.
TEST_P(QuitWithARefusedValue, EndsTheProgram) {
    const QuitCase& c = GetParam();
    ModalResponder responder;
    responder.leaveAlone("LoadingDialog");
    c.answers(responder);
    bool stuck = false;
    const int status = runMainWindow(QUILLON_RESOURCES_DIR, q(project), [&] {
        MainWindow* window = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            window = window ? window : qobject_cast<MainWindow*>(top);
        }
        EXPECT_NE(window, nullptr);
        QTimer::singleShot(0, window, [window, &c] {
            WindowUser user(*window);
            user.settle();
            c.refuse(user);
            user.quit();
        });
        // A program that does not end sits idle in its event loop: this ends it, as a kill would.
        QTimer stop;
        stop.setSingleShot(true);
        QObject::connect(&stop, &QTimer::timeout, [&stuck] {
            stuck = true;
            QApplication::exit(99);
        });
        stop.start(120000);
        return QApplication::exec();
    });
    EXPECT_FALSE(stuck) << "the window closed and the program went on running";
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(responder.waitForAll());
    const QJsonObject source = savedProject()["source"].toObject();
    EXPECT_EQ(source["voltage"].toDouble(), 80000.0) << "never the value refused";
    EXPECT_EQ(source["multiplier"].toDouble(), c.savedCurrent);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuitWithARefusedValue,
    ::testing::Values(QuitCase{"Voltage",
                               [](WindowUser& user) {
                                   SpinBox* voltage = user.voltage();
                                   retypeEntry(voltage, "9000 kV");
                                   EXPECT_TRUE(voltage->styleSheet().contains(refusedFlag));
                               },
                               [](ModalResponder&) {}, 100},
                      QuitCase{"HistogramMaximum",
                               [](WindowUser& user) {
                                   user.showProjectionTab();
                                   auto* maximum = user.tab()->findChild<HistogramWidget*>()->findChild<SpinBox*>(
                                       "contrastHighValueSpinBox");
                                   ASSERT_NE(maximum, nullptr);
                                   retypeEntry(maximum, "1e49");
                                   EXPECT_TRUE(maximum->styleSheet().contains(refusedFlag));
                               },
                               [](ModalResponder&) {}, 100},
                      QuitCase{
                          "VoltageAfterAnEditSavedAtQuit",
                          [](WindowUser& user) {
                              typeIntoEntry(user.clickTreeThenField<SpinBox>({0, 0}, "tubePowerCurrentSpinBox"), "200");
                              user.settle();
                              retypeEntry(user.voltage(), "9000 kV");
                          },
                          [](ModalResponder& responder) {
                              responder.press(QDialogButtonBox::Save);
                              responder.pressButtonText("Save these values", "Refused values");
                          },
                          200}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Save and Run say a refused value first ----

class RefusedValuesTest : public ExampleCopy {
protected:
    void SetUp() override {
        ExampleCopy::SetUp();
        window = std::make_unique<MainWindow>(QUILLON_RESOURCES_DIR);
        window->resize(1400, 900);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        openProject(*window, project);
        ASSERT_TRUE(window->currentWorld().initialized);
        user = std::make_unique<WindowUser>(*window);
        user->settle();
    }

    std::unique_ptr<MainWindow> window;
    std::unique_ptr<WindowUser> user;
};

// Ctrl+S with "9000 kV" refused in the voltage asks first, naming it and the 80 kV the file would hold: Cancel
// writes nothing and leaves the text to mend; the other answer saves 80 kV, which the field then shows. A text
// typed and not entered yet is read first, as Enter reads it.
TEST_F(RefusedValuesTest, SavingSaysARefusedValueAndTheValueSaved) {
    typeIntoEntry(user->clickTreeThenField<SpinBox>({0, 0}, "tubePowerCurrentSpinBox"), "200");
    user->settle();
    SpinBox* voltage = user->voltage();
    retypeEntry(voltage, "9000 kV");
    const QByteArray before = fileBytes();
    {
        ModalResponder responder;
        responder.act(
            [](QWidget* box) {
                EXPECT_TRUE(isNotOneFlatColour(saveScreenshot(box, "save-question")));
                qobject_cast<QMessageBox*>(box)->button(QMessageBox::Cancel)->click();
            },
            "Refused values");
        user->pressControlS();
        EXPECT_TRUE(responder.waitForAll());
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_TRUE(responder.seen()[0].text.contains(
            "Source, Voltage: '9000 kV' is greater than the authorized maximum of 1000 kV. The project keeps 80 kV."))
            << responder.seen()[0].text.toStdString();
    }
    EXPECT_EQ(fileBytes(), before) << "nothing written";
    EXPECT_EQ(voltage->text(), "9000 kV");
    QWidget* focused = window->focusWidget();
    EXPECT_TRUE(focused == voltage || voltage->isAncestorOf(focused)) << "back to the text to mend";
    {
        ModalResponder responder;
        responder.pressButtonText("Save these values", "Refused values");
        user->pressControlS();
        EXPECT_TRUE(responder.waitForAll());
    }
    EXPECT_EQ(savedProject()["source"].toObject()["voltage"].toDouble(), 80000.0);
    EXPECT_EQ(voltage->text(), "80 kV");
    EXPECT_TRUE(window->isSaved());

    // "90" typed over the number and Ctrl+S at once: the 90 kV typed is saved, nothing refused to ask about.
    voltage->setFocus();
    voltage->selectNumber();
    QTest::keyClicks(voltage, "90");
    {
        ModalResponder responder;
        user->pressControlS();
        user->settle();
        EXPECT_TRUE(responder.seen().empty());
    }
    EXPECT_EQ(savedProject()["source"].toObject()["voltage"].toDouble(), 90000.0);
}

// A save stopped after the question about a refused text, at the step that follows (Save as: Cancel in the box
// that names the new project; Ctrl+S over a file changed on disk: Cancel in that question) writes nothing, keeps
// the title's "*" and drops nothing: the text refused stays on show, flagged, and is asked about again. Save as
// then goes through: the new project holds the value kept, which the field shows from then on.
TEST_F(RefusedValuesTest, ASaveStoppedAfterTheRefusedValuesQuestionDropsNoRefusedText) {
    typeIntoEntry(user->clickTreeThenField<SpinBox>({0, 0}, "tubePowerCurrentSpinBox"), "200");
    user->settle();
    SpinBox* voltage = user->voltage();
    retypeEntry(voltage, "9000 kV");
    const struct {
        const char* name;
        std::function<void()> prepare;
        std::function<void(ModalResponder&)> stop; // the answer at the step after the question
        std::function<void()> save;
    } cases[] = {
        {"Save as, Cancel in its name box", [] {},
         [](ModalResponder& r) {
             r.act(
                 [](QWidget* dialog) {
                     EXPECT_TRUE(isNotOneFlatColour(saveScreenshot(dialog, "save-as-name-box")));
                     QTest::mouseClick(dialog->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
                 },
                 "New project");
         },
         [this] { window->findChild<QAction*>("actionSaveAs")->trigger(); }},
        {"Ctrl+S, Cancel about the file changed on disk",
         [this] {
             QJsonObject other = savedProject(); // another window saved the project with another height
             other["height"] = 250;
             QFile file(q(project));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(QJsonDocument(other).toJson());
         },
         [](ModalResponder& r) { r.pressButtonText("Cancel", "Project file changed on disk"); },
         [this] { user->pressControlS(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        const QByteArray before = fileBytes();
        ModalResponder responder;
        responder.pressButtonText("Save these values", "Refused values");
        c.stop(responder);
        c.save();
        EXPECT_TRUE(responder.waitForAll());
        EXPECT_EQ(fileBytes(), before) << "nothing written";
        EXPECT_TRUE(window->windowTitle().startsWith("cylinder-insert.quil*"))
            << window->windowTitle().toStdString();
        EXPECT_EQ(voltage->text(), "9000 kV") << "the refused text stays";
        EXPECT_TRUE(voltage->styleSheet().contains(refusedFlag));
        ASSERT_EQ(RefusedTexts::pending().size(), 1u);
    }

    ModalResponder responder;
    responder.pressButtonText("Save these values", "Refused values");
    responder.act([](QWidget* dialog) {
        dialog->findChild<QLineEdit*>("projectNameEdit")->setText("kept");
        QTimer::singleShot(0, dialog->findChild<QPushButton*>("okButton"), &QPushButton::click);
    });
    responder.chooseFile(q(dir.path()));
    window->findChild<QAction*>("actionSaveAs")->trigger();
    EXPECT_TRUE(responder.waitForAll());
    ASSERT_EQ(responder.seen().size(), 3u) << "asked once";
    const fs::path saved = dir / "kept" / "kept.quil";
    ASSERT_EQ(window->currentProjectFile().absoluteFilePath(), q(saved));
    QFile file(q(saved));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject source = QJsonDocument::fromJson(file.readAll()).object()["source"].toObject();
    EXPECT_EQ(source["voltage"].toDouble(), 80000.0);
    EXPECT_EQ(source["multiplier"].toDouble(), 200.0);
    EXPECT_EQ(voltage->text(), "80 kV");
    EXPECT_TRUE(RefusedTexts::pending().empty());
    EXPECT_TRUE(window->isSaved());
}

// An editor left with a refused text shows it again when it comes back; Run asks about it first, also while
// another editor shows, and Cancel starts nothing. A composition refused in a sample object's editor is asked
// about the same way, and the run goes on once the user agrees: it asks about the old images next.
TEST_F(RefusedValuesTest, RunSaysARefusedValueFirstAlsoOfAnEditorLeftMeanwhile) {
    retypeEntry(user->voltage(), "9000 kV");
    user->clickTreeThenField<SpinBox>({0, 1, 0}, "densitySpinBox"); // the scintillator's editor in its place
    SpinBox* back = user->voltage();
    EXPECT_EQ(back->text(), "9000 kV") << "the refused text comes back with its editor";
    EXPECT_TRUE(back->styleSheet().contains(refusedFlag));

    QLineEdit* composition = user->copperWireComposition();
    composition->setFocus();
    composition->selectAll();
    QTest::keyClicks(composition, "Xx9");
    EXPECT_TRUE(composition->styleSheet().contains(refusedFlag));
    user->showProjectionTab();
    {
        ModalResponder responder;
        responder.press(QDialogButtonBox::Cancel, "Refused values");
        user->pressRun();
        EXPECT_TRUE(responder.waitForAll());
        ASSERT_EQ(responder.seen().size(), 1u);
        const QString text = responder.seen()[0].text;
        EXPECT_TRUE(text.contains("Source, Voltage: '9000 kV'")) << text.toStdString();
        EXPECT_TRUE(text.contains("Copper wire, Composition: 'Xx9' is no material: ")) << text.toStdString();
        EXPECT_TRUE(text.contains("The project keeps Cu.")) << text.toStdString();
        EXPECT_EQ(responder.seen()[0].informativeText,
                  "Run the simulation with the values the project holds? The project is saved with them first.");
    }
    EXPECT_FALSE(user->tab()->isRunning());

    fs::create_directories(project.parent_path() / "projections");
    { std::ofstream(project.parent_path() / "projections" / "notes.txt") << "notes"; }
    {
        ModalResponder responder;
        responder.pressButtonText("Run with these values", "Refused values");
        responder.press(QDialogButtonBox::No, "Warning!");
        user->pressRun();
        EXPECT_TRUE(responder.waitForAll());
        EXPECT_EQ(responder.seen().size(), 2u);
    }
    EXPECT_FALSE(user->tab()->isRunning());
    EXPECT_EQ(composition->text(), "Cu") << "the value used, on show";
    EXPECT_EQ(window->currentWorld().sampleComponents[0].sampleSubComponents[1].objectSample.getMaterialFormula(),
              "Cu");
}

// ---- Every run path and every field asks and is named ----

// The scatter panel's two runs, with "-5" refused in its photons: each asks first, naming the field and the
// photons the project keeps; Cancel starts nothing and leaves the text to mend, the other answer runs with the
// project's photons, which the field then shows.
TEST_F(RefusedValuesTest, TheScatterPanelsRunsAskAboutARefusedTextFirst) {
    const struct {
        const char* button;
        const char* question;
        const char* goOn;
    } cases[] = {
        {"runSimulationButton", "Run the Monte Carlo simulation with the values the project holds?",
         "Run with these values"},
        {"runPreviewButton", "Draw the photons' trajectories with the values the project holds?",
         "Draw with these values"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        // The scatter panel, as the scene tree's entry shows it.
        retypeEntry(user->clickTreeThenField<SpinBox>({3}, "NparticlesSpinBox"), "1000"); // a short run
        user->settle();
        SpinBox* photons = user->clickTreeThenField<SpinBox>({3}, "NparticlesSpinBox");
        ASSERT_NE(photons, nullptr);
        retypeEntry(photons, "-5");
        EXPECT_TRUE(photons->styleSheet().contains(refusedFlag));
        auto* button = user->clickTreeThenField<QPushButton>({3}, c.button);
        ASSERT_NE(button, nullptr);
        {
            ModalResponder responder;
            responder.act(
                [](QWidget* box) {
                    EXPECT_TRUE(isNotOneFlatColour(saveScreenshot(box, "scatter-run-question")));
                    qobject_cast<QMessageBox*>(box)->button(QMessageBox::Cancel)->click();
                },
                "Refused values");
            QTest::mouseClick(button, Qt::LeftButton);
            EXPECT_TRUE(responder.waitForAll());
            ASSERT_EQ(responder.seen().size(), 1u);
            const QString text = responder.seen()[0].text;
            EXPECT_TRUE(text.contains("Scatter Simulation, Nbr. of photons: '-5' ")) << text.toStdString();
            EXPECT_TRUE(text.contains("The project keeps 1000.")) << text.toStdString();
            EXPECT_EQ(responder.seen()[0].informativeText, c.question);
        }
        EXPECT_EQ(user->tab()->runningMonteCarlo(), nullptr) << "nothing started";
        EXPECT_EQ(photons->text(), "-5") << "left to mend";
        {
            ModalResponder responder;
            responder.pressButtonText(c.goOn, "Refused values");
            QTest::mouseClick(button, Qt::LeftButton);
            EXPECT_TRUE(responder.waitForAll());
        }
        EXPECT_NE(user->tab()->runningMonteCarlo(), nullptr) << "started with the project's photons";
        EXPECT_EQ(photons->text(), "1000") << "the value used, on show";
        EXPECT_EQ(window->currentWorld().monteCarlo.Nparticles, 1000);
        EXPECT_TRUE(QTest::qWaitFor([this] { return user->tab()->runningMonteCarlo() == nullptr; }, 300000));
        user->settle();
    }
}

// The question before a save names each refused field so that the user finds it: a lens aperture above the
// scintillator's refractive index (which a run refuses) by its field, a filter's thickness by its filter. The
// file saved holds the value kept, which a run takes: the Run button stays usable.
TEST_F(RefusedValuesTest, SavingNamesEachRefusedFieldAndWritesOnlyValuesARunTakes) {
    const struct {
        const char* name;
        std::function<void(WindowUser&)> refuse;
        const char* line; // the question's line of the field, up to the value kept
        std::function<double(const QJsonObject&)> saved;
        double refused;
    } cases[] = {
        {"LensAperture",
         [](WindowUser& user) {
             ASSERT_NO_FATAL_FAILURE(user.makeTheDetectorALens());
             retypeEntry(user.clickTreeThenField<SpinBox>({0, 1, 2}, "apertureSpinBox"), "2");
         },
         "Lens, Numerical aperture: '2' must be at most the scintillator's refractive index (1.79). The project "
         "keeps ",
         [](const QJsonObject& file) { return file["lens"].toObject()["numericalAperture"].toDouble(); }, 2},
        {"FilterThickness",
         [](WindowUser& user) {
             user.clickTreeThenField<SpinBox>({0, 0}, "voltageSpinBox");
             auto* table = user.clickTreeThenField<QTableWidget>({0, 0}, "filtersTableWidget");
             ASSERT_NE(table, nullptr);
             retypeEntry(qobject_cast<SpinBox*>(table->cellWidget(0, 3)), "-3 mm");
         },
         "Source, Filter 1 (Al), Thickness: '-3 mm' is smaller than the authorized minimum of 0 mm. The project "
         "keeps 1 mm.",
         [](const QJsonObject& file) { return file["filters"].toArray()[0].toObject()["length"].toDouble(); }, -0.003},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.refuse(*user);
        {
            ModalResponder responder;
            responder.pressButtonText("Save these values", "Refused values");
            user->pressControlS();
            EXPECT_TRUE(responder.waitForAll());
            ASSERT_EQ(responder.seen().size(), 1u);
            EXPECT_TRUE(responder.seen()[0].text.contains(c.line)) << responder.seen()[0].text.toStdString();
        }
        EXPECT_NE(c.saved(savedProject()), c.refused) << "never the value refused";
        EXPECT_TRUE(window->currentWorld().check().empty()) << "a run takes the project saved";
        user->settle();
        user->showProjectionTab();
        EXPECT_TRUE(user->tab()->infoWidget()->findChild<QPushButton*>("runSimulationButton")->isEnabled());
    }
}

// The question's line of each field it names, by the text the line starts with ("Source, Voltage").
QString questionLine(const QString& question, const QString& field) {
    for (const QString& line : question.split('\n')) {
        if (line.startsWith(field + ": ")) {
            return line;
        }
    }
    return QString();
}

// Texts refused in the scintillator's and the lens's editors, both editors then left; a detector chosen in the
// detector's editor replaces the values the project kept in their place. Ctrl+S names each refused text with the
// value the project holds now, which the file then holds, not the one it held when the text was refused; the
// editors, shown again, show the refused texts over the new values.
TEST_F(RefusedValuesTest, TheQuestionNamesTheValueTheProjectHoldsWhenItAsks) {
    ASSERT_NO_FATAL_FAILURE(user->makeTheDetectorALens());
    retypeEntry(user->clickTreeThenField<SpinBox>({0, 1, 2}, "magnificationSpinBox"), "5000");
    retypeEntry(user->clickTreeThenField<SpinBox>({0, 1, 0}, "gainSpinBox"), "2e7");
    auto* detectors = user->clickTreeThenField<QComboBox>({0, 1}, "typeComboBox");
    ASSERT_NE(detectors, nullptr);
    ASSERT_TRUE(chooseComboEntry(detectors, "GGG 10x sCMOS"));
    user->settle();
    ASSERT_EQ(window->currentWorld().detector.scintillator.gain, 20.0);
    ASSERT_EQ(window->currentWorld().detector.lens.magnification, 10.0);
    const struct {
        const char* field;
        const char* line;
    } asked[] = {
        {"Scintillator, Gain (optical photons per keV)",
         "Scintillator, Gain (optical photons per keV): '2e7' is greater than the authorized maximum of 1e+6. The "
         "project keeps 20."},
        {"Lens, Magnification factor",
         "Lens, Magnification factor: '5000' is greater than the authorized maximum of 1000. The project keeps 10."},
    };
    {
        ModalResponder responder;
        responder.press(QDialogButtonBox::Cancel, "Refused values");
        user->pressControlS();
        EXPECT_TRUE(responder.waitForAll());
        ASSERT_EQ(responder.seen().size(), 1u);
        for (const auto& a : asked) {
            EXPECT_EQ(questionLine(responder.seen()[0].text, a.field), a.line)
                << responder.seen()[0].text.toStdString();
        }
    }
    SpinBox* gain = user->clickTreeThenField<SpinBox>({0, 1, 0}, "gainSpinBox");
    EXPECT_EQ(gain->text(), "2e7");
    EXPECT_TRUE(gain->styleSheet().contains(refusedFlag));
    {
        ModalResponder responder;
        responder.pressButtonText("Save these values", "Refused values");
        user->pressControlS();
        EXPECT_TRUE(responder.waitForAll());
        ASSERT_EQ(responder.seen().size(), 1u);
        for (const auto& a : asked) {
            EXPECT_EQ(questionLine(responder.seen()[0].text, a.field), a.line)
                << responder.seen()[0].text.toStdString();
        }
    }
    EXPECT_EQ(savedProject()["scintillator"].toObject()["gain"].toDouble(), 20.0);
    EXPECT_EQ(savedProject()["lens"].toObject()["magnification"].toDouble(), 10.0);
    EXPECT_EQ(gain->text(), "20");
    EXPECT_EQ(user->clickTreeThenField<SpinBox>({0, 1, 2}, "magnificationSpinBox")->text(), "10");
}

// A filter's material that gives none, then the same row's thickness, refused: the question names both in the
// row the filter's material names, the one the project keeps (never the text refused), each with the value kept,
// also once the Source editor was left and shown again.
TEST_F(RefusedValuesTest, ARefusedFilterMaterialIsNamedAsTheRowsOtherFieldsAre) {
    const auto table = [this] { return user->clickTreeThenField<QTableWidget>({0, 0}, "filtersTableWidget"); };
    ASSERT_NE(table(), nullptr);
    auto* material = qobject_cast<QComboBox*>(table()->cellWidget(0, 1));
    ASSERT_NE(material, nullptr);
    ASSERT_EQ(material->currentText(), "Al");
    QLineEdit* edit = material->lineEdit();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, "Xq9");
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_EQ(material->styleSheet(), SourceWidget::invalidMaterialStyle);
    retypeEntry(qobject_cast<SpinBox*>(table()->cellWidget(0, 3)), "-3 mm");
    const QString materialLine =
        "Source, Filter 1 (Al), Composition: " + FormulaField::materialRefusal("Xq9") + " The project keeps Al.";
    const QString thicknessLine = "Source, Filter 1 (Al), Thickness: '-3 mm' is smaller than the authorized minimum "
                                  "of 0 mm. The project keeps 1 mm.";
    for (const bool left : {false, true}) {
        SCOPED_TRACE(left ? "the editor left and shown again" : "the editor on show");
        if (left) {
            user->clickTreeThenField<SpinBox>({0, 1, 0}, "gainSpinBox");
            material = qobject_cast<QComboBox*>(table()->cellWidget(0, 1));
            ASSERT_NE(material, nullptr);
            EXPECT_EQ(material->currentText(), "Xq9") << "the refused text comes back with its editor";
            EXPECT_EQ(material->styleSheet(), SourceWidget::invalidMaterialStyle);
        }
        ModalResponder responder;
        responder.press(QDialogButtonBox::Cancel, "Refused values");
        user->pressControlS();
        EXPECT_TRUE(responder.waitForAll());
        ASSERT_EQ(responder.seen().size(), 1u);
        const QString text = responder.seen()[0].text;
        EXPECT_EQ(questionLine(text, "Source, Filter 1 (Al), Composition"), materialLine) << text.toStdString();
        EXPECT_EQ(questionLine(text, "Source, Filter 1 (Al), Thickness"), thicknessLine) << text.toStdString();
        EXPECT_EQ(text.split('\n').size(), 3) << text.toStdString();
    }
}

// ---- A refused text ends with its project ----

// A refused text ends with the project or the state of the project it was typed into: File > New, File > Open,
// a project of the start page's recent list and Ctrl+Z each end every one, the filter row's as the voltage's. The
// entries show the values of the project now open, unflagged, and the next save asks about nothing: a project
// without a filter is never told about the filter of another.
TEST_F(RefusedValuesTest, ARefusedTextEndsWithItsProjectOrTheStateItWasTypedInto) {
    // Another project, with no filter, which the recent list holds.
    const fs::path other = dir / "other" / "other.quil";
    fs::create_directories(other.parent_path());
    {
        QJsonObject form = savedProject();
        form["filters"] = QJsonArray();
        form.remove("hash"); // edited here, not by a save
        QFile file(q(other));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(form).toJson());
    }
    openProject(*window, other);
    openProject(*window, project);
    const auto filterThickness = [this]() -> SpinBox* {
        auto* table = user->clickTreeThenField<QTableWidget>({0, 0}, "filtersTableWidget");
        return table && table->rowCount() > 0 ? qobject_cast<SpinBox*>(table->cellWidget(0, 3)) : nullptr;
    };
    const fs::path fresh = dir / "fresh" / "fresh.quil";
    const struct {
        const char* name;
        bool undo;                     // an edit taken first, which the key undoes
        std::function<void()> replace; // the project, or its state
        fs::path open;                 // the project open afterwards
    } cases[] = {
        {"Ctrl+Z", true,
         [this] {
             QWidget* focused = window->focusWidget();
             QTest::keyClick(focused ? focused : window.get(), Qt::Key_Z, Qt::ControlModifier);
         },
         project},
        {"File > New", false,
         [this] {
             ModalResponder responder;
             responder.act([](QWidget* dialog) {
                 dialog->findChild<QLineEdit*>("projectNameEdit")->setText("fresh");
                 QTimer::singleShot(0, dialog->findChild<QPushButton*>("okButton"), &QPushButton::click);
             });
             responder.chooseFile(q(dir.path()));
             window->findChild<QAction*>("actionNew")->trigger();
             EXPECT_TRUE(responder.waitForAll());
             EXPECT_EQ(responder.seen().size(), 2u) << "the new project's name and place, nothing refused";
             waitForOpeningPreview(*window);
         },
         fresh},
        {"File > Open", false,
         [this, &other] {
             ModalResponder responder;
             responder.leaveAlone("LoadingDialog").chooseFile(q(other));
             window->findChild<QAction*>("actionOpen")->trigger();
             EXPECT_TRUE(responder.waitForAll());
             waitForOpeningPreview(*window);
         },
         other},
        {"a recent project", false,
         [this, &other] {
             ModalResponder responder;
             responder.leaveAlone("LoadingDialog");
             clickRecentProject(*window, other);
         },
         other},
    };
    int shown = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++shown;
        if (window->currentProjectFile().absoluteFilePath() != q(project)) {
            openProject(*window, project);
        }
        if (c.undo) {
            typeIntoEntry(user->clickTreeThenField<SpinBox>({0, 0}, "tubePowerCurrentSpinBox"), "200");
            user->settle();
        }
        retypeEntry(user->voltage(), "9000 kV");
        SpinBox* thickness = filterThickness();
        ASSERT_NE(thickness, nullptr);
        retypeEntry(thickness, "-5");
        ASSERT_TRUE(thickness->styleSheet().contains(refusedFlag));
        SpinBox* anode = user->clickTreeThenField<SpinBox>({0, 0}, "anodeDataSpinBox");
        retypeEntry(anode, "500");
        ASSERT_TRUE(anode->styleSheet().contains(refusedFlag));

        c.replace();
        user->settle();
        EXPECT_EQ(window->currentProjectFile().absoluteFilePath(), q(c.open));
        SpinBox* voltage = user->voltage();
        anode = user->clickTreeThenField<SpinBox>({0, 0}, "anodeDataSpinBox");
        SpinBox* current = user->clickTreeThenField<SpinBox>({0, 0}, "tubePowerCurrentSpinBox");
        for (SpinBox* entry : {voltage, anode, current}) {
            EXPECT_FALSE(entry->styleSheet().contains(refusedFlag)) << entry->objectName().toStdString();
        }
        EXPECT_NE(voltage->text(), "9000 kV");
        EXPECT_NE(anode->text(), "500");
        if (c.open != fresh) { // the example's values
            EXPECT_EQ(voltage->text(), "80 kV");
            EXPECT_EQ(anode->text(), QString::fromUtf8("15 \u00b0"));
            EXPECT_EQ(current->text(), QString::fromUtf8("100 \u00b5A"));
        }
        if (c.open == project) {
            thickness = filterThickness();
            ASSERT_NE(thickness, nullptr);
            EXPECT_EQ(thickness->text(), "1 mm");
            EXPECT_FALSE(thickness->styleSheet().contains(refusedFlag));
        }
        for (QLabel* line : window->findChildren<QLabel*>("refusalLine")) {
            EXPECT_FALSE(line->isVisible()) << line->text().toStdString();
        }
        if (c.open == project) {
            EXPECT_TRUE(QTest::qWaitFor([this] { return window->isSaved(); }, 5000)) << "back to the file's state";
        }
        const QImage shot = saveScreenshot(window.get(), QString("after-%1").arg(shown));
        EXPECT_TRUE(isNotOneFlatColour(shot));
        ModalResponder nothingAsked;
        user->pressControlS();
        user->settle();
        EXPECT_TRUE(nothingAsked.seen().empty());
        EXPECT_TRUE(window->isSaved());
    }
}

// ---- A preset is held to the bounds a typed value is ----

// The user's clicks: a lens of aperture 1 and a scintillator preset "LowIdx" of index 1.2 saved; then CsI:Tl
// (index 1.79), the aperture 1.7 taken, and LowIdx chosen. Its index is refused as 1.2 typed would be: the
// project keeps 1.79, the autosave too; Ctrl+S names it with the value kept, and the file saved is one a run
// takes.
TEST_F(RefusedValuesTest, APresetPastTheBoundOfAnotherSettingIsRefusedAndNamedBeforeASave) {
    ASSERT_NO_FATAL_FAILURE(user->makeTheDetectorALens());
    retypeEntry(user->clickTreeThenField<SpinBox>({0, 1, 2}, "apertureSpinBox"), "1.0");
    user->settle();
    retypeEntry(user->clickTreeThenField<SpinBox>({0, 1, 0}, "refractiveIndexSpinBox"), "1.2");
    user->settle();
    {
        ModalResponder responder;
        responder.act([](QWidget* dialog) {
            auto* input = qobject_cast<QInputDialog*>(dialog);
            ASSERT_NE(input, nullptr);
            input->setTextValue("LowIdx");
            input->accept();
        });
        QTest::mouseClick(user->clickTreeThenField<QPushButton>({0, 1, 0}, "saveButton"), Qt::LeftButton);
        EXPECT_TRUE(responder.waitForAll());
    }
    auto* presets = user->clickTreeThenField<QComboBox>({0, 1, 0}, "typeComboBox");
    ASSERT_TRUE(chooseComboEntry(presets, "CsI:Tl"));
    user->settle();
    retypeEntry(user->clickTreeThenField<SpinBox>({0, 1, 2}, "apertureSpinBox"), "1.7");
    user->settle();
    presets = user->clickTreeThenField<QComboBox>({0, 1, 0}, "typeComboBox");
    ASSERT_TRUE(chooseComboEntry(presets, "LowIdx"));
    user->settle();

    auto* index = user->clickTreeThenField<SpinBox>({0, 1, 0}, "refractiveIndexSpinBox");
    EXPECT_EQ(index->text(), "1.2");
    EXPECT_TRUE(index->styleSheet().contains(refusedFlag));
    const QImage shot = saveScreenshot(index->window(), "preset-refused");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    EXPECT_EQ(window->currentWorld().detector.scintillator.refractiveIndex, 1.79);
    EXPECT_EQ(window->currentWorld().detector.lens.numericalAperture, 1.7);
    EXPECT_TRUE(window->currentWorld().check().empty()) << "the project holds what a run takes";
    user->showProjectionTab();
    EXPECT_TRUE(user->tab()->infoWidget()->findChild<QPushButton*>("runSimulationButton")->isEnabled());

    // The autosave holds the project's values, as with a value typed and refused.
    window->autosave();
    {
        QFile autosave(window->currentAutosavePath());
        ASSERT_TRUE(autosave.open(QIODevice::ReadOnly));
        const QJsonObject form = QJsonDocument::fromJson(autosave.readAll()).object();
        EXPECT_EQ(form["scintillator"].toObject()["refractiveIndex"].toDouble(), 1.79);
    }
    const QByteArray before = fileBytes();
    {
        ModalResponder responder;
        responder.press(QDialogButtonBox::Cancel, "Refused values");
        user->pressControlS();
        EXPECT_TRUE(responder.waitForAll());
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_TRUE(responder.seen()[0].text.contains("Scintillator, Refractive Index: '1.2' must be at least the "
                                                      "lens's numerical aperture (1.7). The project keeps 1.79."))
            << responder.seen()[0].text.toStdString();
    }
    EXPECT_EQ(fileBytes(), before) << "nothing written";
    EXPECT_FALSE(window->isSaved());
    {
        ModalResponder responder;
        responder.pressButtonText("Save these values", "Refused values");
        user->pressControlS();
        EXPECT_TRUE(responder.waitForAll());
    }
    EXPECT_TRUE(window->isSaved());
    const QJsonObject saved = savedProject();
    EXPECT_EQ(saved["scintillator"].toObject()["refractiveIndex"].toDouble(), 1.79);
    EXPECT_EQ(saved["lens"].toObject()["numericalAperture"].toDouble(), 1.7);
    EXPECT_EQ(user->clickTreeThenField<SpinBox>({0, 1, 0}, "refractiveIndexSpinBox")->text(), "1.79");
}

// ---- Every preset line holds a preset to the bounds and rules of a typed value ----

// Presets in the user's folders, as another version of the program, a colleague or a hand edit leaves them, each
// with values a typed value could not take; the window reads them at its start.
class UserPresetsTest : public RefusedValuesTest {
protected:
    void SetUp() override {
        const fs::path user = applicationDataPath("Tarvesk", "Quillon");
        writeJson(user / "cameras" / "Bad camera.json",
                  {{"name", "Bad camera"}, {"pixelSize_X", 0.00015}, {"pixelSize_Y", 0.00015},
                   {"darkCountOffset", 200}, {"darkElectronPerSeconds", 10000}, {"readoutDeviation", -5},
                   {"countsPerElectron", 0.0065}, {"quantumEfficiency", 1.5}, {"maxCount", 65535},
                   {"encodingBits", 16}, {"effectivePixelSurface", 0.7}});
        writeJson(user / "scintillators" / "Odd scintillator.json",
                  {{"name", "Odd scintillator"}, {"formula", "Xq9"}, {"density", 4510}, {"gain", 2e6},
                   {"refractiveIndex", 1.79}});
        writeJson(user / "lenses" / "Odd lens.json",
                  {{"name", "Odd lens"}, {"numericalAperture", 0.2}, {"Fnumber", 0}, {"magnification", 5000},
                   {"transmission", 0.5}, {"directCoupling", false}});
        fs::create_directories(user / "elements");
        std::ofstream(user / "elements" / "predefined_composite.csv") << "Friendly Name;Formula;Density\nFoam;C;0\n";
        // A detector a run takes whose scintillator's gain is past the editors' bound.
        QFile detector(QString(QUILLON_RESOURCES_DIR) + "/detectors/GGG 10x sCMOS.json");
        EXPECT_TRUE(detector.open(QIODevice::ReadOnly));
        QJsonObject odd = QJsonDocument::fromJson(detector.readAll()).object();
        odd["name"] = "Odd detector";
        QJsonObject scintillator = odd["scintillator"].toObject();
        scintillator["gain"] = 2e6;
        odd["scintillator"] = scintillator;
        writeJson(user / "detectors" / "Odd detector.json", odd);
        RefusedValuesTest::SetUp();
    }

    static void writeJson(const fs::path& file, const QJsonObject& object) {
        fs::create_directories(file.parent_path());
        QFile out(q(file));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(object).toJson());
    }
};

// Each part's preset line, and a sample object's material list, with a preset holding values that its entries
// would refuse typed: each such value is refused as the same value typed (on show, red, with its reason under
// the fields), the project keeps the value it had, the list shows a custom part named after the preset, and
// Ctrl+S names each refused value before it saves the project's own, which a run takes.
TEST_F(UserPresetsTest, APresetsValuesPastTheBoundsOfATypedValueAreRefusedEachAsTyped) {
    const World& world = window->currentWorld();
    const struct {
        const char* name;
        std::vector<int> path; // the editor's entry in the scene tree
        std::function<void(WindowUser&)> prepare;
        const char* list;   // the preset list
        const char* preset; // the entry chosen
        const char* custom; // what the list shows afterwards
        struct Refused {
            const char* field; // the entry
            QString text;      // the preset's value, on show
            QString line;      // the question's line before the save
        };
        std::vector<Refused> refused;
        std::function<std::vector<double>(const World&)> held; // the values refused, as the project holds them
    } cases[] = {
        {"Camera",
         {0, 1, 1},
         {},
         "typeComboBox",
         "Bad camera",
         "Bad camera*",
         {{"quantumEfficiencySpinBox", "1.5 e-/optical photon",
           "Sensor, Quantum efficiency: '1.5 e-/optical photon' is greater than the authorized maximum of 1 "
           "e-/optical photon. The project keeps 0.7 e-/optical photon."},
          {"readoutNoiseLineEdit", "-5 e-",
           "Sensor, Readout noise (rms): '-5 e-' is smaller than the authorized minimum of 0 e-. The project keeps "
           "1500 e-."}},
         [](const World& w) {
             return std::vector<double>{w.detector.screen.quantumEfficiency, w.detector.screen.readoutDeviation};
         }},
        {"Scintillator",
         {0, 1, 0},
         {},
         "typeComboBox",
         "Odd scintillator",
         "Odd scintillator*",
         {{"gainSpinBox", "2e+6",
           "Scintillator, Gain (optical photons per keV): '2e+6' is greater than the authorized maximum of 1e+6. The "
           "project keeps 54."}},
         [](const World& w) { return std::vector<double>{w.detector.scintillator.gain}; }},
        {"Lens",
         {0, 1, 2},
         [](WindowUser& user) {
             ASSERT_NO_FATAL_FAILURE(user.makeTheDetectorALens());
         },
         "typeComboBox",
         "Odd lens",
         "Odd lens*",
         {{"magnificationSpinBox", "5000",
           "Lens, Magnification factor: '5000' is greater than the authorized maximum of 1000. The project keeps "
           "1."}},
         [](const World& w) { return std::vector<double>{w.detector.lens.magnification}; }},
        {"Material",
         {1, 0, 1},
         {},
         "friendlyNameComboBox",
         "Foam",
         "<custom>",
         {{"densitySpinBox", QString::fromUtf8("0 g/cm\u00b3"),
           QString::fromUtf8("Copper wire, Density: '0 g/cm\u00b3' must be greater than 0 g/cm\u00b3. The project "
                             "keeps 8.96 g/cm\u00b3.")}},
         [](const World& w) {
             return std::vector<double>{w.sampleComponents[0].sampleSubComponents[1].objectSample.getDensity()};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.prepare) {
            c.prepare(*user);
        }
        const std::vector<double> before = c.held(world);
        auto* list = user->clickTreeThenField<QComboBox>(c.path, c.list);
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(chooseComboEntry(list, c.preset));
        user->settle();
        EXPECT_EQ(c.held(world), before) << "the project keeps its values";
        EXPECT_EQ(list->currentText(), c.custom);
        QWidget* editor = list->parentWidget();
        while (editor && !editor->findChild<QLabel*>("refusalLine")) {
            editor = editor->parentWidget();
        }
        ASSERT_NE(editor, nullptr);
        QLabel* line = nullptr;
        for (QLabel* candidate : editor->findChildren<QLabel*>("refusalLine")) {
            line = candidate->isVisible() ? candidate : line;
        }
        ASSERT_NE(line, nullptr) << "the reasons under the fields";
        for (const auto& r : c.refused) {
            auto* entry = user->clickTreeThenField<SpinBox>(c.path, r.field);
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->text(), r.text);
            EXPECT_TRUE(entry->styleSheet().contains(refusedFlag));
            EXPECT_TRUE(line->text().contains(entry->toolTip())) << line->text().toStdString();
        }
        const QImage shot = saveScreenshot(editor, QString("refused-%1").arg(c.name));
        EXPECT_TRUE(isNotOneFlatColour(shot));
        EXPECT_TRUE(childDiffersFromBackground(shot, editor, line));
        {
            ModalResponder responder;
            responder.pressButtonText("Save these values", "Refused values");
            user->pressControlS();
            EXPECT_TRUE(responder.waitForAll());
            ASSERT_EQ(responder.seen().size(), 1u);
            for (const auto& r : c.refused) {
                EXPECT_TRUE(responder.seen()[0].text.contains(r.line)) << responder.seen()[0].text.toStdString();
            }
        }
        EXPECT_TRUE(window->isSaved());
        EXPECT_TRUE(window->currentWorld().check().empty()) << "the file saved is one a run takes";
        EXPECT_TRUE(window->currentWorld().valuesBeyondEditorBounds().empty());
        user->settle();
    }
}

// A scintillator preset whose formula gives no material: the formula is refused as the same text typed, with the
// material's reason, and the project keeps its own.
TEST_F(UserPresetsTest, APresetsFormulaOfNoMaterialIsRefusedAsTyped) {
    auto* list = user->clickTreeThenField<QComboBox>({0, 1, 0}, "typeComboBox");
    ASSERT_TRUE(chooseComboEntry(list, "Odd scintillator"));
    user->settle();
    auto* formula = user->clickTreeThenField<QLineEdit>({0, 1, 0}, "compositionLineEdit");
    EXPECT_EQ(formula->text(), "Xq9");
    EXPECT_TRUE(formula->styleSheet().contains(refusedFlag));
    EXPECT_TRUE(formula->toolTip().startsWith("'Xq9' is no material: ")) << formula->toolTip().toStdString();
    EXPECT_EQ(window->currentWorld().detector.scintillator.formula, "CsI");
    QTest::keyClick(formula, Qt::Key_Escape);
    EXPECT_EQ(formula->text(), "CsI");
}

// The detector preset chooser holds a preset to the same bounds: one whose scintillator's gain the editors would
// refuse typed is not applied, and the box says why in the entry's words.
TEST_F(UserPresetsTest, ADetectorPresetPastTheEditorsBoundsIsNotApplied) {
    const Detector before = window->currentWorld().detector;
    auto* list = user->clickTreeThenField<QComboBox>({0, 1}, "typeComboBox");
    ASSERT_NE(list, nullptr);
    ModalResponder responder;
    responder.press(QDialogButtonBox::Ok, "Detector not applied");
    ASSERT_TRUE(chooseComboEntry(list, "Odd detector"));
    EXPECT_TRUE(responder.waitForAll());
    ASSERT_EQ(responder.seen().size(), 1u);
    EXPECT_EQ(responder.seen()[0].text, "The detector Odd detector is not applied: its editors would refuse these "
                                        "values typed.\nSetting scintillator.gain: '2e+6' is greater than the "
                                        "authorized maximum of 1e+6");
    EXPECT_EQ(window->currentWorld().detector, before);
    EXPECT_EQ(list->currentText(), QString::fromStdString(before.name));
}

// A project file that already holds such values (an older version, a hand edit) opens with them flagged in their
// entries; Ctrl+S keeps them as they are, asking nothing: they are the project's, not texts refused.
TEST_F(RefusedValuesTest, AProjectsOwnValuesPastTheBoundsAreSavedAsTheyAre) {
    {
        QJsonObject form = savedProject();
        QJsonObject screen = form["screen"].toObject();
        screen["quantumEfficiency"] = 1.5;
        form["screen"] = screen;
        form.remove("hash");
        QFile file(q(project));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(form).toJson());
    }
    openProject(*window, project);
    user->settle();
    auto* efficiency = user->clickTreeThenField<SpinBox>({0, 1, 1}, "quantumEfficiencySpinBox");
    ASSERT_NE(efficiency, nullptr);
    EXPECT_TRUE(efficiency->showsValueOutOfRange());
    EXPECT_TRUE(efficiency->toolTip().startsWith("The project's value is outside the valid range"));
    ModalResponder nothingAsked;
    user->pressControlS();
    user->settle();
    EXPECT_TRUE(nothingAsked.seen().empty());
    EXPECT_EQ(savedProject()["screen"].toObject()["quantumEfficiency"].toDouble(), 1.5);
}

// ---- A refused text whose reason another setting took away ----

// The lens's aperture "1.7" refused while the scintillator's index is 1.2; then the index 1.79 typed in the
// scintillator's editor. Back in the lens editor the text typed is on show, flagged with the refusal it had and
// what Return and Escape do, said under the fields and named by Ctrl+S with the aperture the project keeps;
// Return then takes it, and nothing is left to ask about.
TEST_F(RefusedValuesTest, ARefusedTextWhoseReasonWentAwayStaysUntilEnteredOrCancelled) {
    ASSERT_NO_FATAL_FAILURE(user->makeTheDetectorALens());
    retypeEntry(user->clickTreeThenField<SpinBox>({0, 1, 2}, "apertureSpinBox"), "1");
    user->settle();
    retypeEntry(user->clickTreeThenField<SpinBox>({0, 1, 0}, "refractiveIndexSpinBox"), "1.2");
    user->settle();
    SpinBox* aperture = user->clickTreeThenField<SpinBox>({0, 1, 2}, "apertureSpinBox");
    retypeEntry(aperture, "1.7");
    ASSERT_TRUE(aperture->styleSheet().contains(refusedFlag));
    const QString refusal = "'1.7' must be at most the scintillator's refractive index (1.2).";
    ASSERT_EQ(aperture->toolTip(), refusal);

    retypeEntry(user->clickTreeThenField<SpinBox>({0, 1, 0}, "refractiveIndexSpinBox"), "1.79");
    user->settle();
    ASSERT_EQ(window->currentWorld().detector.scintillator.refractiveIndex, 1.79);

    aperture = user->clickTreeThenField<SpinBox>({0, 1, 2}, "apertureSpinBox");
    user->settle(); // the editor laid out with the line under its fields
    const QString said = "Refused when it was typed: " + refusal + " Return enters it again, Escape cancels it.";
    EXPECT_EQ(aperture->text(), "1.7");
    EXPECT_TRUE(aperture->styleSheet().contains(refusedFlag));
    EXPECT_EQ(aperture->toolTip(), said);
    QLabel* line = nullptr;
    for (QLabel* candidate : aperture->window()->findChildren<QLabel*>("refusalLine")) {
        line = candidate->isVisible() ? candidate : line;
    }
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), said);
    EXPECT_EQ(window->currentWorld().detector.lens.numericalAperture, 1.0);
    const QImage shot = saveScreenshot(aperture->parentWidget()->parentWidget(), "refused-then");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    EXPECT_TRUE(childDiffersFromBackground(shot, aperture->parentWidget()->parentWidget(), line));
    {
        ModalResponder responder;
        responder.press(QDialogButtonBox::Cancel, "Refused values");
        user->pressControlS();
        EXPECT_TRUE(responder.waitForAll());
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_TRUE(responder.seen()[0].text.contains("Lens, Numerical aperture: " + said + " The project keeps 1."))
            << responder.seen()[0].text.toStdString();
    }
    aperture->setFocus();
    QTest::keyClick(aperture, Qt::Key_Return);
    user->settle();
    EXPECT_EQ(window->currentWorld().detector.lens.numericalAperture, 1.7);
    EXPECT_FALSE(aperture->styleSheet().contains(refusedFlag));
    EXPECT_FALSE(line->isVisible());
    ModalResponder nothingAsked;
    user->pressControlS();
    user->settle();
    EXPECT_TRUE(nothingAsked.seen().empty());
    EXPECT_EQ(savedProject()["lens"].toObject()["numericalAperture"].toDouble(), 1.7);
}

} // namespace

// The PSF editor on a real World: each model's widgets and table, the FWHM entry, empirical tables read from
// files, failed reads that leave the record as it was, the guard, and a model the editor does not know.

#include "interface/worldWidget/acquisition/PSFWidget.h"

#include "AcquisitionTestWorld.h"
#include "support/ModalResponder.h"
#include "support/Screenshot.h"

#include <boost/filesystem/operations.hpp>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace {

// Tests put the World's PSF record into a state, build the editor on it, drive the editor through
// child widgets found by object name, and then read back the record, the preset name and the count
// of projection announcements. An accepted change empties the preset name and is announced; a
// refused, cancelled or failed one must leave the record, the name and the count alone.
class PSFEditor : public AcquisitionTestWorld {
protected:
    void SetUp() override {
        AcquisitionTestWorld::SetUp();
        // The name is a marker: an accepted edit empties it, so finding it still there shows that
        // nothing was stored.
        world.detector.name = "Preset camera";
        goodFile = QString::fromStdString((dir / "measured.csv").string());
        // Three frequencies a step of 0.1 apart, starting at 0. Read in, they give the table {1,
        // 0.5, 0.25} and Fs = 0.1.
        writeFile(goodFile.toStdString(), "0;1\n0.1;0.5\n0.2;0.25\n");
    }
    // Activates a model entry, as a user's choice.
    static void choose(PSFWidget& editor, int model) {
        // The index in the box is the model number. Qt emits activated for a user's choice but not
        // for setCurrentIndex, so the signal is sent by hand after the index has moved.
        QComboBox* box = child<QComboBox>(editor, "modelComboBox");
        box->setCurrentIndex(model);
        emit box->activated(model);
    }
    // The World on the empirical model with the good file's table.
    void loadGoodFile() {
        // Writes the record directly, past the editor: no guard, no announcement, and the preset
        // name stays. The file name has to be set before readMTFFile, which takes no argument. An
        // editor already built shows the change only after updateUI.
        world.detector.mtf.model = 3;
        world.detector.mtf.filename = goodFile;
        world.detector.mtf.readMTFFile();
    }
    QString goodFile;
};

TEST_F(PSFEditor, EachModelStoresItsParameterAndUntiesThePreset) {
    // The order 1, 0, 2 makes each choice a real change from the model before it, starting from 0.
    // Models 1 and 2 compute a table of 500 values, model 0 has none. The file widgets stay hidden
    // for all three.
    struct Case {
        int model;
        bool widthShown;
        bool fileShown;
        std::size_t tableSize;
    } const cases[] = {{1, true, false, 500}, {0, false, false, 0}, {2, true, false, 500}};
    world.detector.mtf.setModel(0, {2.0});
    PSFWidget editor(&world);
    editor.show();
    // The entry gets 3.0 where the record was set up with 2.0, so the 3.0 expected below tells the
    // entry's width from the starting one. It is kept even for model 0, which hides the entry.
    child<SpinBox>(editor, "fwhmSpinBox")->setRoundedValue(false, 3.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        // Both are reset for each case: the case before has emptied the name and left an
        // announcement, and without the reset the checks below could pass or fail on its account.
        world.detector.name = "Preset camera";
        projection.clear();
        choose(editor, c.model);
        const MTF& mtf = world.detector.mtf;
        EXPECT_EQ(mtf.model, c.model);
        // An ASSERT, because param[0] is read on the next line and must exist.
        ASSERT_EQ(mtf.param.size(), 1u);
        EXPECT_DOUBLE_EQ(mtf.param[0], 3.0);
        EXPECT_EQ(mtf.data.size(), c.tableSize);
        EXPECT_TRUE(world.detector.name.empty());
        EXPECT_EQ(projection.count(), 1);
        EXPECT_EQ(child<SpinBox>(editor, "fwhmSpinBox")->isVisible(), c.widthShown);
        EXPECT_EQ(child<QLabel>(editor, "fwhmLabel")->isVisible(), c.widthShown);
        EXPECT_EQ(child<QPushButton>(editor, "browseButton")->isVisible(), c.fileShown);
        EXPECT_EQ(child<QLineEdit>(editor, "empiricalPSFFilePathLineEdit")->isVisible(), c.fileShown);
    }
    EXPECT_TRUE(world.detector.mtf.filename.isEmpty());

    // The FWHM of the model shown.
    choose(editor, 1);
    // The name is put back so that its being empty afterwards is the work of the width entry, not
    // of the model choice above.
    world.detector.name = "Preset camera";
    child<SpinBox>(editor, "fwhmSpinBox")->setValue(4.5);
    EXPECT_DOUBLE_EQ(world.detector.mtf.param[0], 4.5);
    EXPECT_EQ(world.detector.mtf.data.size(), 500u);
    EXPECT_TRUE(world.detector.name.empty());
}

TEST_F(PSFEditor, EmpiricalFileBuildsTheTable) {
    // Model 3 with no file name yet, so the table can come only from the file chosen below.
    world.detector.mtf.setModel(3, {2.0});
    PSFWidget editor(&world);
    editor.show();
    {
        ModalResponder responder;
        // The answer is prepared before the click, because the click opens a modal dialog and
        // returns only once that is closed.
        responder.chooseFile(goodFile);
        child<QPushButton>(editor, "browseButton")->click();
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_EQ(responder.seen()[0].title, "Open MTF File");
    }
    const MTF& mtf = world.detector.mtf;
    EXPECT_EQ(mtf.filename, goodFile);
    // Exact comparison holds, since 1, 0.5 and 0.25 are powers of two and have exact float values.
    // The step 0.1 has none, hence the tolerance on Fs.
    EXPECT_EQ(mtf.data, (std::vector<float>{1.0f, 0.5f, 0.25f}));
    EXPECT_NEAR(mtf.Fs, 0.1, 1e-7);
    EXPECT_EQ(child<QLineEdit>(editor, "empiricalPSFFilePathLineEdit")->text(), goodFile);
    EXPECT_TRUE(world.detector.name.empty());
    EXPECT_EQ(projection.count(), 1);
}

// The empirical model blurs only with a file: choosing it without one asks for the file, and a cancelled
// choice keeps the blur in force. A project holding the model without a file says that nothing blurs.
TEST_F(PSFEditor, EmpiricalModelWithoutAFileAsksForItAndACancelKeepsTheBlur) {
    world.detector.mtf.setModel(2, {2.0});
    const MTF before = world.detector.mtf;
    PSFWidget editor(&world);
    editor.show();
    QComboBox* models = child<QComboBox>(editor, "modelComboBox");
    models->setFocus();
    {
        ModalResponder responder;
        responder.pressButtonText("Cancel");
        // Down moves the box from 2 to 3 before the file is asked for, so the cancel has to bring
        // the box back as well as leave the record alone.
        QTest::keyClick(models, Qt::Key_Down);
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_EQ(responder.seen()[0].title, "Open MTF File");
    }
    EXPECT_TRUE(world.detector.mtf == before);
    EXPECT_EQ(world.detector.mtf.data.size(), 500u);
    EXPECT_EQ(models->currentIndex(), 2);
    EXPECT_TRUE(child<SpinBox>(editor, "fwhmSpinBox")->isVisible());
    EXPECT_FALSE(child<QPushButton>(editor, "browseButton")->isVisible());
    EXPECT_EQ(world.detector.name, "Preset camera");
    EXPECT_EQ(projection.count(), 0);

    {
        ModalResponder responder;
        responder.chooseFile(goodFile);
        // The same key reaches model 3 again only because the cancel put the box back on 2.
        QTest::keyClick(models, Qt::Key_Down);
        ASSERT_EQ(responder.seen().size(), 1u);
    }
    EXPECT_EQ(world.detector.mtf.model, 3);
    EXPECT_EQ(world.detector.mtf.filename, goodFile);
    EXPECT_EQ(world.detector.mtf.data, (std::vector<float>{1.0f, 0.5f, 0.25f}));
    EXPECT_EQ(child<QLineEdit>(editor, "empiricalPSFFilePathLineEdit")->text(), goodFile);
    EXPECT_EQ(projection.count(), 1);

    // The state is written into the record and shown by updateUI, not chosen in the box, so no
    // file is asked for. No responder is in place here to answer a dialog.
    world.detector.mtf = MTF();
    world.detector.mtf.model = 3;
    world.detector.mtf.data.clear();
    editor.updateUI(world);
    QLineEdit* path = child<QLineEdit>(editor, "empiricalPSFFilePathLineEdit");
    EXPECT_TRUE(path->text().isEmpty());
    EXPECT_EQ(path->placeholderText(), "No file: no blur");
    editor.resize(340, 110);
    // Runs the event loop briefly so that the new size is laid out and painted before the picture
    // is taken.
    QTest::qWait(20);
    const QImage shot = saveScreenshot(&editor, "empirical-without-file");
    EXPECT_TRUE(childDiffersFromBackground(shot, &editor, path));
}

// One editor and one World go through all the cases, so each failure must leave both fit for the
// next.
TEST_F(PSFEditor, FailedReadLeavesTheRecordAsItWas) {
    const std::string oneLine = (dir / "one-line.csv").string();
    writeFile(oneLine, "0;1\n");
    const std::string vanishing = (dir / "vanishing.csv").string();
    // Read as the project reader reads it: a line off its place in the table is refused, naming it.
    const std::string uneven = (dir / "uneven.csv").string();
    writeFile(uneven, "0;1\n0.01;0.995565\n0.5;1.49453e-05\n");
    loadGoodFile();
    const MTF before = world.detector.mtf;
    PSFWidget editor(&world);
    editor.show();

    // The answer function queues the replies particular to the case. The dialogs number counts the
    // file dialog and the closing error box too, and the error is a part of that box's text.
    struct Case {
        const char* name;
        std::function<void(ModalResponder&)> answer;
        int dialogs;
        std::string error;
    } const cases[] = {{"one line",
                        [&](ModalResponder& r) { r.chooseFile(QString::fromStdString(oneLine), "Open MTF File"); }, 2,
                        "holds 1 line: it must hold at least 2"},
                       {"a line off its place",
                        [&](ModalResponder& r) { r.chooseFile(QString::fromStdString(uneven), "Open MTF File"); }, 2,
                        "is invalid at line 3 (\"0.5;1.49453e-05\"): its frequency (0.5) is not 2 steps of 0.01"},
                       // The file is gone between the choice and the read: "Couldn't open file." first.
                       {"missing",
                        [&](ModalResponder& r) {
                            // The file exists while the dialog accepts it and is removed straight
                            // after, before the click's handler gets control back and tries to
                            // read it.
                            writeFile(vanishing, "0;1\n0.1;0.5\n");
                            r.act(
                                [&](QWidget* dialog) {
                                    ModalResponder::acceptFile(dialog, QString::fromStdString(vanishing));
                                    boost::filesystem::remove(vanishing);
                                },
                                "Open MTF File");
                            // Answers the extra "Couldn't open file." box, which comes between the
                            // file dialog and the error box and makes this case's count 3.
                            r.press(QDialogButtonBox::Ok);
                        },
                        3, "Setting mtf.filename = \"" + vanishing + "\": no MTF file of that name"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModalResponder responder;
        c.answer(responder);
        // Queued after the case's own answers, because the error box is the last to appear.
        responder.press(QDialogButtonBox::Ok, "Error");
        child<QPushButton>(editor, "browseButton")->click();
        // An ASSERT, since back() and seen()[1] below rely on the dialogs being there.
        ASSERT_EQ(responder.seen().size(), std::size_t(c.dialogs));
        const ModalResponder::Dialog& error = responder.seen().back();
        EXPECT_EQ(error.title, "Error");
        EXPECT_TRUE(error.text.startsWith("Exception caught: ")) << error.text.toStdString();
        EXPECT_TRUE(error.text.contains(QString::fromStdString(c.error))) << error.text.toStdString();
        if (c.dialogs == 3) {
            EXPECT_EQ(responder.seen()[1].text, "Couldn't open file.");
        }
        EXPECT_TRUE(world.detector.mtf == before);
        // The file name and table are checked beside the whole-record comparison, so the test does
        // not rest on what operator== covers.
        EXPECT_EQ(world.detector.mtf.filename, goodFile);
        EXPECT_EQ(world.detector.mtf.data, before.data);
        EXPECT_EQ(world.detector.name, "Preset camera");
        EXPECT_EQ(child<QLineEdit>(editor, "empiricalPSFFilePathLineEdit")->text(), goodFile);
    }
    EXPECT_EQ(projection.count(), 0);
}

TEST_F(PSFEditor, ChoosingTheEmpiricalModelWithABrokenFileKeepsThePreviousModel) {
    // A file name kept from earlier whose file has become invalid.
    const QString broken = QString::fromStdString((dir / "broken.csv").string());
    writeFile(broken.toStdString(), "0;1\nnot a pair\n");
    world.detector.mtf.setModel(1, {2.0});
    // Model 1 keeps its computed table whatever the file name says; the name matters once model 3
    // is chosen.
    world.detector.mtf.filename = broken;
    const MTF before = world.detector.mtf;
    PSFWidget editor(&world);
    editor.show();
    {
        ModalResponder responder;
        responder.press(QDialogButtonBox::Ok);
        choose(editor, 3);
        // One dialog, the error: with a file name already in the record the editor reads that file
        // and does not ask for another.
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_TRUE(responder.seen()[0].text.contains("is invalid at line 2 (\"not a pair\"): it holds 1 value"))
            << responder.seen()[0].text.toStdString();
    }
    EXPECT_TRUE(world.detector.mtf == before);
    EXPECT_EQ(world.detector.mtf.data.size(), 500u);
    EXPECT_EQ(child<QComboBox>(editor, "modelComboBox")->currentIndex(), 1);
    EXPECT_TRUE(child<SpinBox>(editor, "fwhmSpinBox")->isVisible());
    EXPECT_EQ(world.detector.name, "Preset camera");
    EXPECT_EQ(projection.count(), 0);
}

TEST_F(PSFEditor, RefusedGuardShowsTheWorldModelAgain) {
    world.detector.mtf.setModel(2, {2.0});
    PSFWidget editor(&world);
    editor.show();
    // An existing radiograph is what makes the guard ask before a change that would no longer
    // match it.
    writeRadiograph();
    {
        ModalResponder responder;
        responder.press(QDialogButtonBox::Cancel);
        choose(editor, 0);
    }
    EXPECT_EQ(world.detector.mtf.model, 2);
    EXPECT_EQ(child<QComboBox>(editor, "modelComboBox")->currentIndex(), 2);
    {
        ModalResponder responder;
        responder.press(QDialogButtonBox::Cancel);
        // The width entry passes the same guard as the model box, and on Cancel must return from
        // 5.0 to the World's 2.0.
        child<SpinBox>(editor, "fwhmSpinBox")->setValue(5.0);
    }
    EXPECT_DOUBLE_EQ(world.detector.mtf.param[0], 2.0);
    EXPECT_DOUBLE_EQ(child<SpinBox>(editor, "fwhmSpinBox")->value(), 2.0);
    EXPECT_EQ(world.detector.name, "Preset camera");
    EXPECT_EQ(projection.count(), 0);
}

TEST_F(PSFEditor, UnknownModelIsAClearError) {
    world.detector.mtf.model = 4;
    // A parent is given so that leftovers can be seen: a child widget belongs to its parent from
    // its construction on.
    QWidget panel;
    try {
        PSFWidget editor(&world, &panel);
        FAIL() << "an editor was built for model 4";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Unsupported PSF model type");
    }
    // When the constructor throws, C++ destroys the QWidget base already built, which takes it out
    // of the panel. The search is recursive, so a stray grandchild would be found too.
    EXPECT_TRUE(panel.findChildren<QWidget*>().isEmpty());
}

// A table whose frequencies run far past the radiographs' (a table in cycles per millimetre read in cycles per pixel)
// is said on the editor's line, naming the unit, and the line goes once a table in cycles per pixel is chosen.
TEST_F(PSFEditor, AFileInCyclesPerMillimetreIsSaidOnTheEditorsLine) {
    // With direct coupling no lens scales the pixel: its pitch is 0.15 mm, so a frequency in
    // cycles per millimetre times 0.15 is one in cycles per pixel. This is the factor the line
    // must name.
    world.detector.screen.pixelSize_X = 1.5e-4;
    world.detector.lens.directCoupling = true;
    std::string lines;
    // 101 lines from 0 to 10 in steps of 0.1. Read as cycles per pixel, 10 is far beyond the 0.5
    // that pixels can sample; as cycles per millimetre it would be 1.5 cycles per pixel.
    for (int k = 0; k <= 100; ++k) {
        lines += std::to_string(k * 0.1) + ";" + std::to_string(std::exp(-std::pow(k * 0.075, 2))) + "\n";
    }
    const QString perMillimetre = QString::fromStdString((dir / "lp-per-mm.csv").string());
    writeFile(perMillimetre.toStdString(), lines);
    world.detector.mtf.setModel(3, {2.0});
    PSFWidget editor(&world);
    applyProgramStyle(editor);
    editor.resize(340, 110);
    editor.show();
    QLabel* line = child<QLabel>(editor, "conflictLabel");
    EXPECT_FALSE(line->isVisible());
    // The ASSERT inside leaves this lambda only, not the test.
    const auto browse = [&](const QString& file) {
        ModalResponder responder;
        responder.chooseFile(file);
        child<QPushButton>(editor, "browseButton")->click();
        ASSERT_EQ(responder.seen().size(), 1u);
    };
    browse(perMillimetre);
    EXPECT_TRUE(line->isVisible());
    EXPECT_TRUE(line->text().startsWith("Setting mtf.filename = \"" + perMillimetre +
                                        "\": the blur's table runs to 10 cycles per pixel"))
        << line->text().toStdString();
    EXPECT_TRUE(line->text().contains("if they are in cycles per millimetre, multiply them by 0.15"))
        << line->text().toStdString();
    // The whole line, as the properties panel gives it room.
    editor.resize(340, std::max(editor.heightForWidth(340), editor.sizeHint().height()));
    QTest::qWait(20);
    const QImage shot = saveScreenshot(&editor, "measured-per-millimetre");
    EXPECT_TRUE(childDiffersFromBackground(shot, &editor, line));

    // This table ends at 0.2 cycles per pixel, within what the pixels sample, so the same editor
    // must take the line away.
    browse(goodFile);
    EXPECT_FALSE(line->isVisible());
}

TEST_F(PSFEditor, Screenshot) {
    world.detector.mtf.setModel(1, {2.5});
    PSFWidget editor(&world);
    applyProgramStyle(editor);
    editor.resize(340, 110);
    editor.show();
    QTest::qWait(20);
    const QImage shot = saveScreenshot(&editor, "gaussian");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    EXPECT_TRUE(childDiffersFromBackground(shot, &editor, child<QComboBox>(editor, "modelComboBox")));
    EXPECT_TRUE(childDiffersFromBackground(shot, &editor, child<SpinBox>(editor, "fwhmSpinBox")));

    // The record changes behind the editor's back, so updateUI is needed to swap the width entry
    // for the file widgets before the second picture.
    loadGoodFile();
    editor.updateUI(world);
    QTest::qWait(20);
    const QImage empirical = saveScreenshot(&editor, "empirical");
    EXPECT_TRUE(childDiffersFromBackground(empirical, &editor, child<QPushButton>(editor, "browseButton")));
}

} // namespace

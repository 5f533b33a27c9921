// The histogram settings dialog: its form, the automatic-edges box, and the warnings that keep it open.

#include "widgets/viewer/HistogramConfigDialog.h"

#include "support/ModalResponder.h"
#include "support/Screenshot.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Finds a field by its object name. An unknown name gives a null pointer, which the callers
// dereference unchecked, so these names must match those set in the dialog.
QLineEdit* field(QDialog& dialog, const char* name) {
    return dialog.findChild<QLineEdit*>(name);
}

TEST(HistogramConfigDialog, ShowsTheGivenSettingsAndReadsThemBack) {
    // After the bin count and the automatic flag come the range that automatic edges take, here 0
    // to 4095, and then the current low and high edge.
    HistogramConfigDialog dialog(nullptr, 128, false, 0.0f, 4095.0f, 1.5f, 1234567.0f);
    EXPECT_EQ(dialog.objectName(), "HistogramConfigDialog");
    EXPECT_EQ(dialog.windowTitle(), "Histogram settings");
    EXPECT_EQ(dialog.size(), QSize(231, 177));
    EXPECT_EQ(field(dialog, "nbBinsLineEdit")->text(), "128");
    EXPECT_EQ(field(dialog, "lowEdgeLineEdit")->text(), "1.5");
    // The text keeps six significant digits, so 1234567 is shown rounded to 1234570. The low edge
    // of 1.5 fits exactly, which lets it be compared with == below.
    EXPECT_EQ(field(dialog, "highEdgeLineEdit")->text(), "1.23457e+06");
    EXPECT_TRUE(field(dialog, "lowEdgeLineEdit")->isEnabled());
    EXPECT_EQ(dialog.getNbBins(), 128);
    EXPECT_EQ(dialog.getLowEdge(), 1.5f);
    EXPECT_FALSE(dialog.isAutoEdgeConfig());

    // The bin field takes whole numbers from 1 only.
    QLineEdit* bins = field(dialog, "nbBinsLineEdit");
    bins->clear();
    // Typed key by key because a validator filters typed input but not setText(). The minus sign
    // and the x are dropped, and 3 and 0 remain.
    QTest::keyClicks(bins, "-3x0");
    EXPECT_EQ(bins->text(), "30");
    EXPECT_EQ(dialog.getNbBins(), 30);

    dialog.show();
    const QImage shot = saveScreenshot(&dialog, "settings");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    EXPECT_TRUE(childDiffersFromBackground(shot, &dialog, bins));
}

TEST(HistogramConfigDialog, AutomaticEdgesFillAndLockTheFieldsAndUncheckingLeavesTheirText) {
    HistogramConfigDialog dialog(nullptr, 256, false, -2.0f, 65535.0f, 10.0f, 20.0f);
    auto* box = dialog.findChild<QCheckBox*>("autoEdgeConfigCheckBox");
    EXPECT_EQ(box->text(), "Automatic histogram edges cofiguration");
    // Checking the box replaces the edges 10 and 20 with the automatic range, -2 and 65535, and
    // locks the fields.
    box->click();
    EXPECT_TRUE(dialog.isAutoEdgeConfig());
    EXPECT_EQ(field(dialog, "lowEdgeLineEdit")->text(), "-2");
    EXPECT_EQ(field(dialog, "highEdgeLineEdit")->text(), "65535");
    EXPECT_FALSE(field(dialog, "lowEdgeLineEdit")->isEnabled());
    // Unchecking only unlocks the fields: the earlier 20 does not come back.
    box->click();
    EXPECT_TRUE(field(dialog, "highEdgeLineEdit")->isEnabled());
    EXPECT_EQ(field(dialog, "highEdgeLineEdit")->text(), "65535");

    HistogramConfigDialog automatic(nullptr, 256, true, -2.0f, 5.0f, 1.0f, 2.0f);
    EXPECT_FALSE(field(automatic, "lowEdgeLineEdit")->isEnabled());
    EXPECT_EQ(field(automatic, "lowEdgeLineEdit")->text(), "1") << "the current edges until the box is clicked";
}

// Texts for the two edge fields and the warning they must raise.
struct EdgeCase {
    const char* low;
    const char* high;
    const char* warning; // nullptr: accepted
};

class HistogramConfigEdges : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(HistogramConfigEdges, AreRefusedWithTheirWarningOrAccepted) {
    const EdgeCase& c = GetParam();
    // The automatic box starts checked, so the fields are locked for the user, but setText() still
    // changes them and accept() still checks their text.
    HistogramConfigDialog dialog(nullptr, 256, true, 0.0f, 1.0f, 0.0f, 1.0f);
    field(dialog, "lowEdgeLineEdit")->setText(c.low);
    field(dialog, "highEdgeLineEdit")->setText(c.high);
    // The answer has to be arranged before accept(), because the warning is modal and accept()
    // does not return until it is closed. For valid edges none is arranged and no box may appear.
    ModalResponder responder;
    if (c.warning) {
        responder.press(QDialogButtonBox::Ok);
    }
    dialog.accept();
    if (c.warning) {
        EXPECT_TRUE(responder.waitForAll());
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_EQ(responder.seen()[0].title, "Warning");
        EXPECT_EQ(responder.seen()[0].text, c.warning);
        EXPECT_NE(dialog.result(), QDialog::Accepted) << "the dialog stays open";
    } else {
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_TRUE(responder.seen().empty());
    }
}

// Equal edges are refused as well as reversed ones. In the third case both texts are invalid but
// the warning names the low edge, so that one is read first. The last case is valid, as -1e3 is
// -1000 and lies below 2.5.
INSTANTIATE_TEST_SUITE_P(Accept, HistogramConfigEdges,
                         ::testing::Values(EdgeCase{"0", "0", "Low edge should be lower than high edge"},
                                           EdgeCase{"5", "-5", "Low edge should be lower than high edge"},
                                           EdgeCase{"abc", "not read either", "Invalid low edge value format"},
                                           EdgeCase{"", "1", "Invalid low edge value format"},
                                           EdgeCase{"1", "1,5", "Invalid high edge value format"},
                                           EdgeCase{"-1e3", "2.5", nullptr}),
                         ([](const auto& info) {
                             // Indexed by the position of the case, so a new case needs a name at
                             // the same place here. The parentheses around the lambda keep the
                             // commas of this list from splitting the macro's arguments.
                             static const char* names[] = {"BothZero", "Reversed",         "LowNotANumber",
                                                           "LowEmpty", "HighDecimalComma", "Valid"};
                             return std::string(names[info.index]);
                         }));

} // namespace

// The small widgets and the style: greyed disabled icons, the delegate's border colour, wheel zoom, the
// clickable label's colours, the combo box's remembered uuid.

#include "widgets/SmallWidgets.h"
#include "widgets/TarveskQStyle.h"

#include "support/Screenshot.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QGridLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

// The three pixels cover the extremes and a mixed colour. White gives 0.4 * 255 = 102, the
// lightest grey possible, and the alpha passes through unchanged. For the transparent pixel only
// the alpha matters, as its colour is never seen.
TEST(TarveskQStyle, DisabledPixelsBecomeDarkGreyWithTheirAlpha) {
    QImage image(3, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(255, 255, 255, 255));
    image.setPixel(1, 0, qRgba(0, 0, 0, 0));
    image.setPixel(2, 0, qRgba(100, 200, 50, 128));
    const QImage grey = TarveskQStyle::disabledImage(image);
    EXPECT_EQ(grey.pixel(0, 0), qRgba(102, 102, 102, 255));
    EXPECT_EQ(qAlpha(grey.pixel(1, 0)), 0);
    // The terms are 0.12 * 100, 0.236 * 200 and 0.044 * 50; their sum, 61.4, is cut to 61. The
    // three weights add up to 0.4, which ties this case to the 102 of white.
    EXPECT_EQ(grey.pixel(2, 0), qRgba(61, 61, 61, 128)); // int(12 + 47.2 + 2.2)

    TarveskQStyle style;
    QPixmap white(4, 4);
    white.fill(Qt::white);
    // The same greying reached through the QStyle hook that Qt calls for icons; the Active mode
    // below must not go through it.
    const QImage disabled = style.generatedIconPixmap(QIcon::Disabled, white, nullptr).toImage();
    EXPECT_EQ(disabled.pixel(1, 1), qRgba(102, 102, 102, 255));
    const QImage active = style.generatedIconPixmap(QIcon::Active, white, nullptr).toImage();
    EXPECT_NE(active.pixel(1, 1), qRgba(102, 102, 102, 255));
}

TEST(TarveskQStyle, ScreenshotOfDisabledKitIcons) {
    // The application takes ownership of the style and keeps it for the tests that run later in
    // this process. It must be set before the icons are drawn, since QIcon asks the application's
    // style for its disabled pixmaps.
    QApplication::setStyle(new TarveskQStyle);
    QWidget window;
    window.setStyleSheet("QWidget { background: rgb(40, 44, 52); }");
    auto* grid = new QGridLayout(&window);
    const char* const icons[] = {"add", "delete", "save", "load", "lock", "unlock", "eye", "settings"};
    std::vector<QPushButton*> buttons;
    for (int i = 0; i < 8; ++i) {
        auto* button = new QPushButton(&window);
        button->setIcon(QIcon(QString(":/commonDark/%1.svg").arg(icons[i])));
        button->setIconSize(QSize(25, 25));
        button->setFixedSize(32, 32);
        button->setEnabled(i >= 4); // the first row disabled, the second enabled
        // Four to a row: i = 5, "unlock", goes to row 1, column 1, and is enabled.
        grid->addWidget(button, i / 4, i % 4);
        buttons.push_back(button);
    }
    window.show();
    const QImage shot = saveScreenshot(&window, "disabled-and-enabled-icons");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    for (QPushButton* button : buttons) {
        EXPECT_TRUE(childDiffersFromBackground(shot, &window, button)) << button->icon().name().toStdString();
    }
    // A disabled icon is grey (equal channels) and no lighter than 102.
    const QImage disabled = QIcon(":/commonDark/add.svg").pixmap(32, QIcon::Disabled).toImage();
    // Counts the pixels that were really compared, so that an icon drawn fully transparent cannot
    // pass by skipping them all.
    long opaque = 0;
    for (int y = 0; y < disabled.height(); ++y) {
        for (int x = 0; x < disabled.width(); ++x) {
            const QRgb p = disabled.pixel(x, y);
            if (qAlpha(p) == 0) {
                continue;
            }
            ++opaque;
            const QColor c = QColor::fromRgba(p);
            EXPECT_EQ(c.red(), c.green());
            EXPECT_EQ(c.green(), c.blue());
            EXPECT_LE(c.red(), 102);
        }
    }
    EXPECT_GT(opaque, 20);
}

// One sheet and the colour expected from it; an invalid QColor stands for no border found. The
// name becomes part of the test's name, so it must be unique and hold only letters and digits.
struct SheetCase {
    const char* name;
    const char* sheet;
    QColor colour;
};

// googletest finds this by the argument's namespace, so it must stay beside SheetCase; failures
// then show the case's name instead of its raw bytes.
void PrintTo(const SheetCase& c, std::ostream* os) {
    *os << c.name;
}

class DelegateBorderColour : public ::testing::TestWithParam<SheetCase> {};

TEST_P(DelegateBorderColour, ComesFromTheTableItemRule) {
    EXPECT_EQ(DrawFirstColumnWithoutBorderDelegate::borderColourOf(GetParam().sheet), GetParam().colour);
}

// The cases fix how the sheet is read: only the "QTableWidget::item" rule counts, the last border
// colour in it wins (#445566 over #112233), and the search ends at the rule's closing brace, so
// the #abcdef of the QLineEdit rule is not picked up.
INSTANTIATE_TEST_SUITE_P(
    Sheets, DelegateBorderColour,
    ::testing::Values(
        SheetCase{"Rule", "QTableWidget::item {\n  border-top: 1px solid #3a3f44;\n}\n", QColor("#3a3f44")},
        SheetCase{"NoRule", "QTableWidget {\n  border: 1px solid #ff0000;\n}\n", QColor()},
        SheetCase{"Empty", "", QColor()},
        SheetCase{"LastWins",
                  "QTableWidget::item {\n border: 1px solid #112233;\n border-bottom: 1px solid #445566;\n}\n",
                  QColor("#445566")},
        SheetCase{"OnlyUpToTheRulesEnd",
                  "QTableWidget::item {\n color: #ffffff;\n}\nQLineEdit {\n border: 1px solid #abcdef;\n}\n",
                  QColor()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DrawFirstColumnWithoutBorderDelegate, DrawsTheApplicationsBorderColourAboveEachCell) {
    qApp->setStyleSheet("QTableWidget::item {\n  border: 0px solid #e5534b;\n}\n");
    QTableWidget table(2, 2);
    // The delegate takes its colour from the application's sheet when it is built, so the sheet
    // must be set before this line. The table is its parent and deletes it, as setItemDelegate
    // takes no ownership.
    auto* delegate = new DrawFirstColumnWithoutBorderDelegate(&table);
    // Cleared before anything is drawn: the colour must survive in the delegate, and the sheet
    // cannot style the table or reach later tests.
    qApp->setStyleSheet(QString());
    EXPECT_EQ(delegate->borderColour(), QColor("#e5534b"));
    table.setItemDelegate(delegate);
    const char* const cells[] = {"Al", "1 mm", "Cu", "0.25 mm"};
    for (int i = 0; i < 4; ++i) {
        table.setItem(i / 2, i % 2, new QTableWidgetItem(cells[i]));
    }
    table.setShowGrid(false);
    table.resize(300, 150);
    table.show();
    const QImage shot = saveScreenshot(table.viewport(), "table");
    const QRect cell = table.visualRect(table.model()->index(1, 0));
    // Halfway along the top pixel row of the first cell in the second row. With the grid off and
    // the sheet gone, this colour can only be the delegate's line.
    EXPECT_EQ(shot.pixelColor(cell.left() + cell.width() / 2, cell.top()), QColor("#e5534b"));

    // Built after the sheet was cleared, so there is no rule to take a colour from.
    DrawFirstColumnWithoutBorderDelegate plain;
    EXPECT_FALSE(plain.borderColour().isValid());
}

// Sends a wheel turn at the centre of the target. The delta is in eighths of a degree, so 120 is
// one 15 degree notch, positive away from the user.
void wheel(QWidget* target, int delta) {
    const QPointF centre(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(centre, target->mapToGlobal(centre.toPoint()), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent delivers at once and takes no ownership, so the event can live on the stack and
    // the caller can check the result straight after.
    QApplication::sendEvent(target, &event);
}

TEST(CustomView, TheWheelZoomsBy115ANotch) {
    QGraphicsScene scene(0, 0, 1000, 1000);
    CustomView view;
    view.setScene(&scene);
    view.resize(200, 200);
    view.show();
    wheel(view.viewport(), 120);
    wheel(view.viewport(), 120);
    // Two notches multiply: 1.15 * 1.15 = 1.3225, the same across and down.
    EXPECT_NEAR(view.transform().m11(), 1.3225, 1e-12);
    EXPECT_NEAR(view.transform().m22(), 1.3225, 1e-12);
    view.resetTransform();
    wheel(view.viewport(), -120);
    // A notch back divides by 1.15 instead of subtracting 0.15, so that in and out cancel: 1 /
    // 1.15 = 0.8696, and the next notch returns to 1.
    EXPECT_NEAR(view.transform().m11(), 0.8695652173913044, 1e-12);
    wheel(view.viewport(), 120);
    EXPECT_NEAR(view.transform().m11(), 1.0, 1e-12);
    EXPECT_EQ(view.transformationAnchor(), QGraphicsView::AnchorUnderMouse);

    // Hand dragging lasts only while the button is down, so the press turns it on and the release
    // turns it off.
    QTest::mousePress(view.viewport(), Qt::LeftButton);
    EXPECT_EQ(view.dragMode(), QGraphicsView::ScrollHandDrag);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton);
    EXPECT_EQ(view.dragMode(), QGraphicsView::NoDrag);
}

TEST(ClickableQLabel, EmitsClickedAndLightsUpUnderThePointer) {
    ClickableQLabel label;
    label.setText("Open the examples folder");
    label.show();
    // A copy taken before any event; the checks after enter and leave read label.palette() again
    // to see the change.
    const QPalette palette = label.palette();
    EXPECT_EQ(palette.color(QPalette::Active, QPalette::WindowText), palette.color(QPalette::Highlight));
    EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::WindowText), palette.color(QPalette::Highlight));
    EXPECT_TRUE(label.testAttribute(Qt::WA_Hover));
    EXPECT_TRUE(label.autoFillBackground());

    // Enter and leave are sent by hand, so the result does not hang on where the real pointer is.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&label, &enter);
    EXPECT_EQ(label.palette().color(QPalette::WindowText), label.palette().color(QPalette::HighlightedText));
    EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&label, &leave);
    EXPECT_EQ(label.palette().color(QPalette::WindowText), label.palette().color(QPalette::Highlight));

    QSignalSpy clicks(&label, &ClickableQLabel::clicked);
    QTest::mouseClick(&label, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
}

TEST(CustomComboBox, RemembersTheItemSelectedBeforeThePopup) {
    CustomComboBox combo;
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    combo.addItem("first", first);
    combo.addItem("second", second);
    combo.show();
    combo.setCurrentIndex(1);
    // The press is what stores the uuid, here that of index 1, before the user can choose another
    // item.
    QTest::mousePress(&combo, Qt::LeftButton);
    // Closes the popup the press may have opened, so that it does not stay up over the rest of the
    // test.
    combo.hidePopup();
    EXPECT_EQ(combo.uuidBeforePopup(), second);
    combo.setCurrentIndex(0);
    EXPECT_EQ(combo.uuidBeforePopup(), second) << "taken at the press only";
}

} // namespace

#include "core/WidgetUtilities.h"

#include "support/TempDir.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPixmap>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

// Widgets need an application object; the offscreen platform (set by the test runner) needs no display.
void ensureApplication() {
    static int argc = 1;
    static char name[] = "test_core_widgets";
    static char* argv[] = {name, nullptr};
    static QApplication application(argc, argv);
}

} // namespace

TEST(TableContentSize, AddsHeadersColumnsRowsAndTheFrameHeight) {
    ensureApplication();
    QTableWidget empty;
    EXPECT_EQ(tableContentSize(&empty), QSize(empty.verticalHeader()->width(), empty.horizontalHeader()->height() + 2));

    QTableWidget table(2, 3);
    table.verticalHeader()->setMinimumSectionSize(1); // so that the sizes below are taken as given
    table.horizontalHeader()->setMinimumSectionSize(1);
    const int columnWidths[] = {50, 60, 70};
    for (int column = 0; column < 3; ++column) {
        table.setColumnWidth(column, columnWidths[column]);
    }
    table.setRowHeight(0, 20);
    table.setRowHeight(1, 30);
    const QSize size = tableContentSize(&table);
    EXPECT_EQ(size.width() - table.verticalHeader()->width(), 180);
    EXPECT_EQ(size.height() - table.horizontalHeader()->height(), 52);
}

TEST(IconFromPixmap, ShowsTheImageUnchangedInEveryModeAndState) {
    ensureApplication();
    TempDir dir;
    const QString path = QString::fromStdString((dir / "red.png").string());
    QImage red(8, 8, QImage::Format_ARGB32);
    red.fill(QColor(220, 20, 20));
    ASSERT_TRUE(red.save(path));

    const QIcon icon = iconFromPixmap(path);
    for (const QIcon::State state : {QIcon::Off, QIcon::On}) {
        for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected}) {
            const QImage shown = icon.pixmap(QSize(8, 8), mode, state).toImage();
            ASSERT_FALSE(shown.isNull()) << "mode " << mode << ", state " << state;
            // A plain icon greys the disabled mode; this one must not.
            EXPECT_EQ(shown.pixelColor(4, 4), QColor(220, 20, 20)) << "mode " << mode << ", state " << state;
        }
    }
}

TEST(IconFromPixmap, AnUnreadableFileGivesAnIconThatShowsNothing) {
    ensureApplication();
    TempDir dir;
    EXPECT_TRUE(iconFromPixmap(QString::fromStdString((dir / "missing.png").string())).isNull());
    const auto notAnImage = dir / "text.png";
    writeFile(notAnImage, "not an image");
    EXPECT_TRUE(iconFromPixmap(QString::fromStdString(notAnImage.string())).isNull());
}

// The main window's layout at a first start (fresh settings) on the screen of the virtual X server the program
// runs on (see CMakeLists.txt: 1600 x 1000 and 1280 x 800), with the bundled example open: the window fits the
// screen; the scene editor has its designed width (a little less on 1280 pixels) and keeps it whichever tab is
// opened; every tab stays in sight with its whole title (smaller icons on 1280 pixels); every editor of the
// scene tree fits the properties panel without a horizontal scroll bar (nothing clipped at its right). Each tab
// and each editor is shown in a screenshot.

#include "interface/projection/ProjectionInfoWidget.h"
#include "interface/shell/GpuDevices.h"
#include "interface/shell/MainWindow.h"
#include "interface/shell/StartUp.h"
#include "interface/worldWidget/frame/SceneElementPropertiesWidget.h"
#include "interface/worldWidget/frame/SceneWidget.h"
#include "interface/worldWidget/scene/SceneTreeWidget.h"

#include "widgets/TarveskQStyle.h"

#include "ProjectOpening.h"

#include "support/GuiTestApplication.h"
#include "support/Screenshot.h"
#include "support/TempDir.h"
#include "support/VtkScreenshot.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidgetItemIterator>

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <memory>

std::unique_ptr<QApplication> createGuiTestApplication(int& argc, char** argv) {
    return createVtkGuiTestApplication(argc, argv);
}

namespace fs = boost::filesystem;

namespace {

constexpr int designedEditorWidth = 640;

// Every widget of the editor that is shown lies within the panel's visible width.
QStringList clippedChildren(QWidget* editor, QWidget* viewport) {
    QStringList clipped;
    const int right = viewport->width();
    for (QWidget* child : editor->findChildren<QWidget*>()) {
        if (!child->isVisibleTo(editor) || child->width() <= 1) {
            continue;
        }
        const QPoint end = child->mapTo(viewport, QPoint(child->width() - 1, 0));
        if (end.x() >= right) {
            clipped << (child->objectName().isEmpty() ? child->metaObject()->className() : child->objectName());
        }
    }
    return clipped;
}

// Painted once, laid out again: some panels take their size from their first paint.
void settle(MainWindow& window) {
    QTest::qWait(50);
    window.grab();
    QTest::qWait(100);
}

QString screenName(const QSize& screen) {
    return QString("%1x%2").arg(screen.width()).arg(screen.height());
}

class FirstStart : public ::testing::Test {
protected:
    void SetUp() override {
        // The program's own look (style and style sheet), as main() sets it: its fonts and paddings decide.
        QApplication::setStyle(new TarveskQStyle());
        applyLookAndFeel(*qApp);
        QSettings settings;
        settings.clear();
        settings.setValue("version", quillonVersionText); // no version notes at the start
        fs::create_directories(project.parent_path());
        fs::copy_file(QUILLON_EXAMPLE_PROJECT, project);
        window = std::make_unique<MainWindow>(QUILLON_RESOURCES_DIR);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        openProject(*window, project);
        ASSERT_TRUE(window->currentWorld().initialized);
        settle(*window);
    }

    int editorWidth() const { return window->findChild<SceneWidget*>("sceneWidget")->width(); }

    ScopedGpuDevices noGpu{{}};
    TempDir dir;
    fs::path project = dir / "example" / "cylinder-insert.quil";
    std::unique_ptr<MainWindow> window;
};

TEST_F(FirstStart, TheWindowFitsTheScreenAndNoTabSqueezesTheEditor) {
    const QRect screen = window->screen()->availableGeometry();
    const bool roomy = screen.width() >= 1600;
    EXPECT_EQ(window->size(), QSize(1600, 1000).boundedTo(screen.size()));
    EXPECT_TRUE(screen.contains(window->frameGeometry()));
    // With 1600 pixels the editor has its designed width; with 1280 the tabs' read-outs leave it a little less.
    const int editorAtStart = editorWidth();
    if (roomy) {
        EXPECT_EQ(editorAtStart, designedEditorWidth);
    } else {
        EXPECT_GE(editorAtStart, 600);
        EXPECT_LE(editorAtStart, designedEditorWidth);
    }

    auto* tabs = window->findChild<QTabWidget*>("tabWidget");
    QTabBar* bar = tabs->tabBar();
    for (int i = 0; i < tabs->count(); ++i) {
        SCOPED_TRACE(tabs->tabText(i).toStdString());
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(i).center());
        ASSERT_EQ(tabs->currentIndex(), i);
        settle(*window);
        EXPECT_EQ(editorWidth(), editorAtStart) << "the tab pushed the scene editor";
        // Every tab in sight with its whole title, on a 1280-pixel screen with smaller icons.
        EXPECT_LE(bar->geometry().right(), tabs->width() - 1);
        EXPECT_LE(bar->tabRect(tabs->count() - 1).right(), bar->width() - 1);
        EXPECT_GE(bar->width(), bar->sizeHint().width()) << "titles shortened";
        EXPECT_EQ(tabs->iconSize().width() == 32, roomy) << tabs->iconSize().width();
        if (tabs->widget(i)->objectName() == "projectionTab") {
            // Nothing of the strip is cut off at its right edge (the histogram's Max entry and lock button last).
            auto* strip = window->findChild<ProjectionInfoWidget*>();
            const QStringList clipped = clippedChildren(strip, strip);
            EXPECT_TRUE(clipped.isEmpty()) << clipped.join(", ").toStdString();
        }
        const QImage shot = saveScreenshot(window.get(), screenName(screen.size()) + "-tab-" + tabs->widget(i)->objectName());
        EXPECT_TRUE(isNotOneFlatColour(shot));
        EXPECT_TRUE(childDiffersFromBackground(shot, window.get(), bar));
        EXPECT_TRUE(childDiffersFromBackground(shot, window.get(), tabs->currentWidget()));
    }
    // The projection tab's strip keeps within the width the editor leaves: its histogram goes under the
    // preview options where one row does not fit.
    EXPECT_EQ(window->findChild<ProjectionInfoWidget*>()->histogramUnderOptions(), !roomy);
}

TEST_F(FirstStart, EveryEditorFitsThePanel) {
    const QString shotPrefix = screenName(window->screen()->availableGeometry().size()) + "-";
    auto* tree = window->findChild<SceneTreeWidget*>();
    auto* panel = window->findChild<SceneElementPropertiesWidget*>();
    auto* scroll = window->findChild<QScrollArea*>("scrollArea");
    ASSERT_TRUE(tree && panel && scroll);
    QStringList shown;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        QTreeWidgetItem* item = *it;
        const QString name = item->text(0);
        SCOPED_TRACE(name.toStdString());
        tree->clearSelection();
        item->setSelected(true);
        settle(*window);
        QWidget* editor = scroll->widget();
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << "the editor is wider than the panel";
        const QStringList clipped = clippedChildren(editor, scroll->viewport());
        EXPECT_TRUE(clipped.isEmpty()) << clipped.join(", ").toStdString();
        shown << name;
        QString shotName = shotPrefix + "editor-" + name;
        const QImage shot = saveScreenshot(window.get(), shotName.replace(QChar(' '), QChar('-')));
        EXPECT_TRUE(isNotOneFlatColour(shot));
    }
    EXPECT_GE(shown.size(), 12) << shown.join(", ").toStdString();
}

// A later start, with a geometry stored on a taller and wider screen (or before the task bar grew): the window
// is restored within the free area of the screen, so that the status tables at its bottom stay in sight.
TEST(LaterStart, AStoredGeometryLargerThanTheScreenIsRestoredWithinIt) {
    QApplication::setStyle(new TarveskQStyle());
    applyLookAndFeel(*qApp);
    QSettings settings;
    settings.clear();
    settings.setValue("version", quillonVersionText);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    {
        QWidget large;
        large.setGeometry(available.left() + 40, available.top() + 60, available.width() + 300,
                          available.height() + 400);
        settings.setValue("geometry_v2", large.saveGeometry());
    }
    ScopedGpuDevices noGpu{{}};
    MainWindow window(QUILLON_RESOURCES_DIR);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    settle(window);
    EXPECT_TRUE(available.contains(window.frameGeometry()))
        << window.frameGeometry().width() << "x" << window.frameGeometry().height() << "+"
        << window.frameGeometry().x() << "+" << window.frameGeometry().y() << " in " << available.width() << "x"
        << available.height();
    EXPECT_TRUE(isNotOneFlatColour(saveScreenshot(&window, screenName(available.size()) + "-restored-within-screen")));
}

} // namespace

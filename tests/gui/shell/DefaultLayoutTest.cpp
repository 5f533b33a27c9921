// The main window's default layout at 1600 x 1000 on the bundled example: every editor of the scene tree fits
// the properties panel without a horizontal scroll bar (nothing clipped at its right), and each is shown in a
// screenshot.

#include "interface/shell/GpuDevices.h"
#include "interface/shell/MainWindow.h"
#include "interface/shell/StartUp.h"
#include "interface/worldWidget/frame/SceneElementPropertiesWidget.h"
#include "interface/worldWidget/scene/SceneTreeWidget.h"

#include "widgets/TarveskQStyle.h"

#include "ProjectOpening.h"

#include "support/Screenshot.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QTreeWidgetItemIterator>

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

namespace fs = boost::filesystem;

namespace {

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

TEST(DefaultLayout, EveryEditorFitsThePanelAt1600By1000) {
    ScopedGpuDevices noGpu({});
    // The program's own look (style and style sheet), as main() sets it: its fonts and paddings decide.
    QApplication::setStyle(new TarveskQStyle());
    applyLookAndFeel(*qApp);
    QSettings settings;
    settings.clear();
    settings.setValue("version", quillonVersionText);
    TempDir dir;
    const fs::path project = dir / "example" / "cylinder-insert.quil";
    fs::create_directories(project.parent_path());
    fs::copy_file(QUILLON_EXAMPLE_PROJECT, project);

    MainWindow window(QUILLON_RESOURCES_DIR);
    window.resize(1600, 1000);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    openProject(window, project);
    ASSERT_TRUE(window.currentWorld().initialized);

    auto* tree = window.findChild<SceneTreeWidget*>();
    auto* panel = window.findChild<SceneElementPropertiesWidget*>();
    auto* scroll = window.findChild<QScrollArea*>("scrollArea");
    ASSERT_TRUE(tree && panel && scroll);
    QStringList shown;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        QTreeWidgetItem* item = *it;
        const QString name = item->text(0);
        SCOPED_TRACE(name.toStdString());
        tree->clearSelection();
        item->setSelected(true);
        // Painted once, laid out again: the acquisition drawing takes its height from its first paint.
        QTest::qWait(50);
        window.grab();
        QTest::qWait(100);
        QWidget* editor = scroll->widget();
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << "the editor is wider than the panel";
        const QStringList clipped = clippedChildren(editor, scroll->viewport());
        EXPECT_TRUE(clipped.isEmpty()) << clipped.join(", ").toStdString();
        shown << name;
        QString shotName = "editor-" + name;
        const QImage shot = saveScreenshot(&window, shotName.replace(QChar(' '), QChar('-')));
        EXPECT_TRUE(isNotOneFlatColour(shot));
    }
    EXPECT_GE(shown.size(), 12) << shown.join(", ").toStdString();
}

} // namespace

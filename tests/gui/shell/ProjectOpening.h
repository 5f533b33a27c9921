#pragma once

// Opening a project in a test's main window, as the user's choice of a file or of a recent project does, and
// editing it through a panel of the scene editor, as the user types.

#include "interface/projection/ProjectionWidget.h"
#include "interface/shell/MainWindow.h"
#include "interface/shell/ProjectSelectionWidget.h"
#include "interface/shell/RecentProjectWidget.h"
#include "interface/worldWidget/frame/MonteCarloWidget.h"
#include "interface/worldWidget/frame/SceneElementPropertiesWidget.h"
#include "interface/worldWidget/frame/SceneWidget.h"
#include "interface/worldWidget/scene/SceneTreeWidget.h"

#include "support/ModalResponder.h"
#include "support/TypedEntry.h"
#include "widgets/SpinBox.h"

#include <QListWidget>
#include <QString>
#include <QTabWidget>
#include <QTest>

#include <boost/filesystem/path.hpp>

#include <gtest/gtest.h>

// A path as the window's file dialogs give it.
inline QString q(const boost::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

// Until the preview that an opened project's automatic refresh starts is computed: a close or a save under
// another name meanwhile would wait for it with a box of its own.
inline void waitForOpeningPreview(MainWindow& window) {
    auto* tab = window.findChild<ProjectionWidget*>("projectionTab");
    EXPECT_TRUE(QTest::qWaitFor([tab] { return !tab->_isActive(); }, 120000)) << "the preview is still computed";
}

// Opens the project file; the loading dialog goes by itself.
inline void openProject(MainWindow& window, const boost::filesystem::path& file) {
    ModalResponder responder;
    responder.leaveAlone("LoadingDialog");
    window.openProjectFile(q(file));
    waitForOpeningPreview(window);
}

// The start page's entry of the project file clicked, as the user opens a recent project.
inline void clickRecentProject(MainWindow& window, const boost::filesystem::path& file) {
    auto* page = window.findChild<ProjectSelectionWidget*>();
    window.findChild<QTabWidget*>("tabWidget")->setCurrentWidget(page->parentWidget());
    auto* list = page->findChild<QListWidget*>("recentProjectListWidget");
    for (int i = 0; i < list->count(); ++i) {
        auto* entry = qobject_cast<RecentProjectWidget*>(list->itemWidget(list->item(i)));
        if (entry->projectPath() == q(file)) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(i)).center());
            waitForOpeningPreview(window);
            return;
        }
    }
    ADD_FAILURE() << "no recent entry " << file;
}

// The scatter panel of the scene editor, shown by selecting its entry of the scene tree (the fourth one).
inline MonteCarloWidget* showScatterPanel(MainWindow& window) {
    auto* tree = window.findChild<SceneTreeWidget*>();
    if (!tree || tree->topLevelItemCount() < 4) {
        ADD_FAILURE() << "no scene tree";
        return nullptr;
    }
    tree->clearSelection();
    tree->topLevelItem(3)->setSelected(true);
    return window.findChild<MonteCarloWidget*>();
}

// An edit of the project as the user makes it: the scatter panel's seed typed and committed with Enter.
inline void typeSeed(MainWindow& window, int seed) {
    MonteCarloWidget* panel = showScatterPanel(window);
    ASSERT_NE(panel, nullptr);
    auto* entry = panel->findChild<SpinBox*>("seedSpinBox");
    ASSERT_NE(entry, nullptr);
    retypeEntry(entry, QString::number(seed));
}

// A click on the scene tree's entry, then the field `name` of the editor it shows in the properties panel, once
// that field is on show; null, a failure, when it never comes.
template <typename Field> Field* clickTreeThenField(MainWindow& window, QTreeWidgetItem* item, const char* name) {
    auto* tree = window.findChild<SceneTreeWidget*>();
    tree->expandAll();
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    auto* properties = window.findChild<SceneWidget*>()->getProperties();
    Field* shown = nullptr;
    const bool found = QTest::qWaitFor(
        [&] {
            for (Field* field : properties->findChildren<Field*>(name)) {
                shown = field->isVisible() ? field : shown;
            }
            return shown != nullptr;
        },
        30000);
    EXPECT_TRUE(found) << "no field " << name << " on show";
    return shown;
}

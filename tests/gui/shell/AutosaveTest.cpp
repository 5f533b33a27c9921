// The one-minute autosave of the bundled example, fired by its timer, as the user edits: it follows what the
// project file lacks (an edit undone leaves nothing to offer after a crash), and it, like a save, is open to the
// users the project file is open to and to no others. Driven as a user drives it: clicks on the scene tree's
// trash icon, F2 and typing, Ctrl+Z and Ctrl+S.

#include "interface/shell/MainWindow.h"
#include "interface/worldWidget/scene/SceneTreeWidget.h"

#include "ExampleProjectFixture.h"

#include "support/ModalResponder.h"

#include <QFile>
#include <QHeaderView>
#include <QMetaObject>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace {

class AutosaveTest : public ExampleProjectTest {
protected:
    // What the one-minute timer does when its minute is up.
    void fireAutosaveTimer() {
        auto* timer = window->findChild<QTimer*>("autosaveTimer");
        ASSERT_NE(timer, nullptr);
        ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout"));
    }

    // A click on the copper wire's trash icon, with the two questions that follow answered OK.
    void trashCopperWire() {
        ModalResponder responder;
        responder.press(QDialogButtonBox::Ok, "Simulation already generated").press(QDialogButtonBox::Ok);
        QTreeWidgetItem* wire = clickCopperWire();
        SceneTreeWidget* sceneTree = tree();
        const QPoint trashIcon(sceneTree->header()->sectionViewportPosition(2) +
                                   sceneTree->header()->sectionSize(2) / 2,
                               sceneTree->visualItemRect(wire).center().y());
        QTest::mouseClick(sceneTree->viewport(), Qt::LeftButton, {}, trashIcon);
        EXPECT_TRUE(responder.waitForAll(30000));
        letTheStateSettle();
    }

    std::size_t cylinderParts() { return world().sampleComponents[0].sampleSubComponents.size(); }
    QString title(bool modified) const {
        return QString("cylinder-insert.quil") + (modified ? "*" : "") + " - Quillon 1.4.11";
    }
};

// The copper wire trashed and autosaved, then the deletion undone: the project is its file again, and its
// autosave goes with the "*". The timer writes none while nothing differs from the file; a redo brings the
// autosave back at the next minute. A window killed after the undo leaves nothing to offer: the project opens
// with its wire.
TEST_F(AutosaveTest, AnEditUndoneLeavesNoAutosaveToOfferAfterACrash) {
    ASSERT_NO_FATAL_FAILURE(trashCopperWire());
    ASSERT_EQ(cylinderParts(), 1u);
    EXPECT_EQ(window->windowTitle(), title(true));
    ASSERT_NO_FATAL_FAILURE(fireAutosaveTimer());
    const QString autosave = window->currentAutosavePath();
    ASSERT_TRUE(QFile::exists(autosave));

    const struct {
        const char* step;
        Qt::Key key;
        std::size_t parts;
        bool modified;
    } steps[] = {{"undo", Qt::Key_Z, 2, false}, {"redo", Qt::Key_Y, 1, true}, {"undo again", Qt::Key_Z, 2, false}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        ModalResponder nothingAsked; // the images went with the deletion: nothing to ask about
        QTest::keyClick(tree(), step.key, Qt::ControlModifier);
        letTheStateSettle();
        ASSERT_EQ(cylinderParts(), step.parts);
        EXPECT_EQ(window->windowTitle(), title(step.modified));
        if (!step.modified) {
            EXPECT_FALSE(QFile::exists(autosave)) << "no autosave of a state the file holds";
        }
        ASSERT_NO_FATAL_FAILURE(fireAutosaveTimer());
        EXPECT_EQ(QFile::exists(autosave), step.modified) << "the timer writes only what the file lacks";
    }

    waitForOpeningPreview(*window);
    window.reset(); // ended without closing its project, as a killed window
    window = std::make_unique<MainWindow>(QUILLON_RESOURCES_DIR);
    openProject(*window, project); // any question (a newer autosave offered) fails here
    EXPECT_EQ(cylinderParts(), 2u);
    EXPECT_EQ(window->windowTitle(), title(false));
}

// A project file of another user and group, open to its group only: the autosave of an edit is open to the same
// users, not to everyone as the file mode creation mask would have it, and a save keeps the project's owner,
// group and permissions (as root; FileAccessTest has what a process without that right keeps).
TEST_F(AutosaveTest, TheAutosaveAndTheSavedProjectAreOpenToTheProjectFilesUsersAlone) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving the project file another user's owner needs root";
    }
    const mode_t mask = ::umask(022);
    ASSERT_EQ(::chown(project.c_str(), 4242, 4343), 0);
    ASSERT_EQ(::chmod(project.c_str(), 0640), 0);
    const auto expectProjectAccess = [](const std::string& path) {
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0) << path;
        EXPECT_EQ(status.st_mode & 0777, 0640u) << path;
        EXPECT_EQ(status.st_uid, 4242u) << path;
        EXPECT_EQ(status.st_gid, 4343u) << path;
    };

    ASSERT_NO_FATAL_FAILURE(renameCopperWire("Wire2"));
    letTheStateSettle();
    ASSERT_NO_FATAL_FAILURE(fireAutosaveTimer());
    const QString autosave = window->currentAutosavePath();
    ASSERT_TRUE(QFile::exists(autosave));
    expectProjectAccess(autosave.toStdString());

    QTest::keyClick(tree(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(window->windowTitle(), title(false)) << "saved";
    expectProjectAccess(project.string());
    ::umask(mask);
}

} // namespace

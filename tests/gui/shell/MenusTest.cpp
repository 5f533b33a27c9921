// The main window's menu duties: languages, help documents, version history and notes, the Control-key
// shortcuts, the spectrum export and the log viewer it opens.

#include "interface/shell/GpuDevices.h"
#include "interface/shell/LogViewerDialog.h"
#include "interface/shell/MainWindow.h"
#include "interface/spectrum/SpectrumWidget.h"
#include "interface/worldWidget/scene/SceneTreeWidget.h"
#include "interface/worldWidget/scene/SceneTreeWidgetItem.h"

#include "widgets/SpinBox.h"

#include "widgets/WorldAccessor.h"
#include "widgets/viewer/ImageViewer.h"

#include "ProjectOpening.h"
#include "UrlCatcher.h"

#include "support/LogCapture.h"
#include "support/ModalResponder.h"
#include "support/Screenshot.h"
#include "support/TempDir.h"
#include "support/TypedEntry.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QUrl>

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = boost::filesystem;
using boost::log::trivial::severity_level;

namespace {

bool anyStartsWith(const std::vector<std::string>& records, const std::string& text) {
    return std::any_of(records.begin(), records.end(), [&](const std::string& r) { return r.rfind(text, 0) == 0; });
}

// A resources folder of the test's own: the build's physical data, with the languages, documents and version
// history each test chooses.
class MenusTest : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings().clear();
        for (const fs::directory_entry& entry : fs::directory_iterator(QUILLON_RESOURCES_DIR)) {
            const std::string name = entry.path().filename().string();
            if (name != "i18n" && name != "doc" && name != "history.txt") {
                fs::create_symlink(entry.path(), resources / name);
            }
        }
        fs::create_directories(resources / "i18n");
        fs::create_directories(resources / "doc");
    }

    // Viewers have no parent: they outlive the window.
    void TearDown() override {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<LogViewerDialog*>(widget) != nullptr) {
                delete widget;
            }
        }
    }

    void addLanguage(const std::string& qm, const std::string& as) {
        fs::copy_file(fs::path(QUILLON_TEST_I18N_DIR) / qm, resources / "i18n" / as);
    }

    void build() { window = std::make_unique<MainWindow>(resourcesPath()); }

    // A copy of the bundled example, opened in a new window (no version notes).
    void openExample() {
        const fs::path project = resources / "project" / "cylinder-insert.quil";
        fs::create_directories(project.parent_path());
        fs::copy_file(QUILLON_EXAMPLE_PROJECT, project);
        QSettings().setValue("version", "1.4.11");
        build();
        openProject(*window, project);
    }

    // The example opened in a window of 1200 x 800 on the screen; false when it did not open or show.
    bool showExample() {
        openExample();
        window->resize(1200, 800);
        window->show();
        return window->currentWorld().initialized && QTest::qWaitForWindowExposed(window.get());
    }

    QString resourcesPath() const { return QString::fromStdString(resources.path().string()); }

    QStringList languageEntries() const {
        QStringList entries;
        for (QAction* action : window->findChild<QMenu*>("menuLanguages")->actions()) {
            entries << action->text() + (action->isChecked() ? "*" : "");
        }
        return entries;
    }

    QAction* languageEntry(const QString& name) const {
        for (QAction* action : window->findChild<QMenu*>("menuLanguages")->actions()) {
            if (action->text() == name) {
                return action;
            }
        }
        return nullptr;
    }

    QString fileMenuTitle() const { return window->menuBar()->actions().value(1)->text(); }

    ScopedGpuDevices noGpu{{}};
    TempDir resources;
    std::unique_ptr<MainWindow> window;
};

} // namespace

TEST_F(MenusTest, StartLanguageComesFromTheSettingOrTheSystemLocale) {
    addLanguage("de.qm", "de.qm");
    addLanguage("fr_FR.qm", "fr_FR.qm");
    QSettings().setValue("language", "français");
    build();
    EXPECT_EQ(languageEntries(), QStringList({"english", "Deutsch", "français*"}));
    EXPECT_EQ(fileMenuTitle(), "Fichier");
    window.reset();

    // "english" installs nothing.
    QSettings().setValue("language", "english");
    build();
    EXPECT_EQ(languageEntries(), QStringList({"english*", "Deutsch", "français"}));
    EXPECT_EQ(fileMenuTitle(), "File");
    window.reset();

    // No choice stored: the language of the system, when there is a translation named after it.
    QSettings().remove("language");
    const std::string systemName = QLocale::system().name().toStdString();
    fs::remove(resources / "i18n" / "fr_FR.qm");
    addLanguage("fr_FR.qm", systemName + ".qm");
    build();
    EXPECT_EQ(fileMenuTitle(), "Fichier") << systemName;
    const QString native = QLocale(QString::fromStdString(systemName)).nativeLanguageName();
    EXPECT_TRUE(languageEntries().contains(native + "*")) << languageEntries().join(",").toStdString();
}

TEST_F(MenusTest, FrenchThenEnglishAndTheCheckedEntryChangesNothing) {
    addLanguage("fr_FR.qm", "fr_FR.qm");
    build();
    ASSERT_EQ(languageEntries(), QStringList({"english*", "français"}));

    LogCapture log;
    languageEntry("français")->trigger();
    EXPECT_EQ(languageEntries(), QStringList({"english", "français*"}));
    EXPECT_EQ(fileMenuTitle(), "Fichier");
    EXPECT_EQ(QSettings().value("language").toString(), "français");
    // The window keeps its own title, not the form's.
    EXPECT_EQ(window->windowTitle(), "Quillon 1.4.11");
    EXPECT_TRUE(contains(log.messages(severity_level::info), "Translator added : français"));

    languageEntry("english")->trigger();
    EXPECT_EQ(languageEntries(), QStringList({"english*", "français"}));
    EXPECT_EQ(fileMenuTitle(), "File");
    EXPECT_EQ(QSettings().value("language").toString(), "english");
    EXPECT_TRUE(contains(log.messages(severity_level::info), "Translator removed : français"));

    // Clicking the language in force: it stays checked, and nothing is saved.
    QSettings().remove("language");
    LogCapture again;
    languageEntry("english")->trigger();
    EXPECT_EQ(languageEntries(), QStringList({"english*", "français"}));
    EXPECT_FALSE(QSettings().contains("language"));
    EXPECT_FALSE(anyStartsWith(again.messages(severity_level::info), "Saving current language"));
}

TEST_F(MenusTest, ATranslationThatDoesNotLoadIsLeftOut) {
    fs::ofstream(resources / "i18n" / "aa.qm") << "not a translation";
    addLanguage("fr_FR.qm", "fr_FR.qm");
    QSettings().setValue("language", "français");
    LogCapture log;
    build();
    EXPECT_EQ(languageEntries(), QStringList({"english", "français*"}));
    EXPECT_TRUE(contains(log.messages(severity_level::info),
                         "Cannot load translation file : aain" + (resources / "i18n").string()));
    languageEntry("english")->trigger();
    EXPECT_EQ(fileMenuTitle(), "File");
    EXPECT_EQ(QSettings().value("language").toString(), "english");
}

TEST_F(MenusTest, ManualsByLanguageWithTheEnglishFallback) {
    fs::ofstream(resources / "doc" / "Documentation_en.pdf") << "%PDF";
    fs::ofstream(resources / "doc" / "QuickStart_en.pdf") << "%PDF";
    fs::ofstream(resources / "doc" / "Documentation_fr.pdf") << "%PDF";
    UrlCatcher desktop;

    // No language chosen: the English manual directly.
    build();
    window->openDocumentation();
    window->openQuickStartGuide();
    ASSERT_EQ(desktop.opened.size(), 2u);
    EXPECT_EQ(desktop.opened[0], QString::fromStdString((resources / "doc" / "Documentation_en.pdf").string()));
    EXPECT_EQ(desktop.opened[1], QString::fromStdString((resources / "doc" / "QuickStart_en.pdf").string()));
    window.reset();

    // French has its manual; German has none: the warning, then the English one.
    QSettings().setValue("language", "français");
    build();
    WorldAccessor::emitOpenDocumentation();
    EXPECT_EQ(desktop.opened.back(), QString::fromStdString((resources / "doc" / "Documentation_fr.pdf").string()));
    window.reset();

    QSettings().setValue("language", "Deutsch");
    build();
    ModalResponder responder;
    responder.press(QDialogButtonBox::Ok);
    WorldAccessor::emitOpenDocumentation();
    ASSERT_EQ(responder.seen().size(), 1u);
    EXPECT_EQ(responder.seen()[0].title, "Opening help");
    EXPECT_EQ(responder.seen()[0].text, "No documentation found for the current language Deutsch");
    EXPECT_EQ(desktop.opened.back(), resourcesPath() + "/doc/Documentation_en.pdf");
}

// Where the desktop has nothing registered to open a PDF (the offscreen platform opens no document), the
// message says so and names the manual's whole path, so that the user can open it by hand; a manual that is not
// there is said to be missing.
TEST_F(MenusTest, AManualTheDesktopCannotOpenIsNamedByItsWholePath) {
    fs::ofstream(resources / "doc" / "Documentation_en.pdf") << "%PDF";
    fs::ofstream(resources / "doc" / "QuickStart_en.pdf") << "%PDF";
    build();
    const QString manual = resourcesPath() + "/doc/Documentation_en.pdf";
    const QString quickStart = resourcesPath() + "/doc/QuickStart_en.pdf";
    const QString noViewer = "The file is there: no PDF viewer could open it. Open it by hand.";
    const struct {
        const char* action;
        bool there;
        QString text;
    } cases[] = {
        {"actionUser_Manual", true, "Cannot open user manual in: " + manual + "\n" + noViewer},
        {"actionQuick_Start_Guide", true, "Cannot open quick start manual in: " + quickStart + "\n" + noViewer},
        {"actionUser_Manual", false, "Cannot open user manual in: " + manual + "\nThere is no such file."},
        {"actionQuick_Start_Guide", false,
         "Cannot open quick start manual in: " + quickStart + "\nThere is no such file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.action) + (c.there ? " there" : " missing"));
        if (!c.there) {
            fs::remove(resources / "doc" / "Documentation_en.pdf");
            fs::remove(resources / "doc" / "QuickStart_en.pdf");
        }
        ModalResponder responder;
        responder.press(QDialogButtonBox::Ok, "Opening help");
        if (!c.there) {
            responder.press(QDialogButtonBox::Ok, "Opening help"); // after "No documentation found ..."
        }
        window->findChild<QAction*>(c.action)->trigger();
        ASSERT_EQ(responder.seen().size(), c.there ? 1u : 2u);
        EXPECT_EQ(responder.seen().back().text.toStdString(), c.text.toStdString());
    }
}

// The start page's Examples hands the examples folder to the desktop's file manager; where the desktop has none
// (the offscreen platform opens no folder), a box names the folder's whole path, as the Help menu names a manual
// it cannot open.
TEST_F(MenusTest, TheExamplesFolderIsOpenedOrNamedByItsWholePath) {
    QSettings().setValue("version", "1.4.11"); // no version notes when the window shows
    build();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto* examples = window->findChild<QPushButton*>("ExamplesButton");
    ASSERT_NE(examples, nullptr);
    const QString folder = resourcesPath() + "/examples";
    {
        UrlCatcher desktop;
        ModalResponder noBox;
        QTest::mouseClick(examples, Qt::LeftButton);
        ASSERT_EQ(desktop.opened.size(), 1u);
        EXPECT_EQ(desktop.opened[0], folder);
        EXPECT_TRUE(noBox.seen().empty());
    }
    LogCapture log;
    ModalResponder responder;
    responder.act(
        [](QWidget* box) {
            EXPECT_TRUE(isNotOneFlatColour(saveScreenshot(box, "examples-folder-named")));
            qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
        },
        "Opening examples");
    QTest::mouseClick(examples, Qt::LeftButton);
    EXPECT_TRUE(responder.waitForAll());
    ASSERT_EQ(responder.seen().size(), 1u);
    EXPECT_EQ(responder.seen()[0].text,
              "No file manager could open the examples folder. The example projects are in: " + folder);
    EXPECT_TRUE(contains(log.messages(severity_level::info),
                         "Impossible to open the examples folder: " + folder.toStdString()));
}

// The very first start: the "Version history" window comes before the window can be used, and its Close button
// closes it, as a user of a display without a window manager (no title bar) must. Then every click on the start
// page's Examples and Startup manual says where the folder or the manual is (the offscreen platform opens neither).
TEST_F(MenusTest, AfterTheFirstStartsVersionHistoryEveryClickOnTheStartPageShowsItsBox) {
    fs::ofstream(resources / "history.txt") << "# Quillon version history\n\n## 1.4.11\n\n- Spectrum tab\n";
    fs::ofstream(resources / "doc" / "Documentation_en.pdf") << "%PDF";
    build();
    window->resize(1000, 700);
    {
        ModalResponder responder;
        responder.act(
            [](QWidget* notes) {
                auto* buttons = notes->findChild<QDialogButtonBox*>();
                ASSERT_NE(buttons, nullptr) << "no button to close it by";
                QPushButton* close = buttons->button(QDialogButtonBox::Close);
                ASSERT_NE(close, nullptr);
                const QImage shot = saveScreenshot(notes, "first-start-version-history");
                EXPECT_TRUE(childDiffersFromBackground(shot, notes, close));
                QTest::mouseClick(close, Qt::LeftButton);
            },
            "Quillon1.4.11 - Version history");
        window->show();
        ASSERT_TRUE(responder.waitForAll());
    }
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const struct {
        const char* button;
        QString title;
        QString text;
    } cases[] = {
        {"ExamplesButton", "Opening examples",
         "No file manager could open the examples folder. The example projects are in: " + resourcesPath() +
             "/examples"},
        {"StartupManualButton", "Opening help",
         "Cannot open user manual in: " + resourcesPath() +
             "/doc/Documentation_en.pdf\nThe file is there: no PDF viewer could open it. Open it by hand."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        auto* button = window->findChild<QPushButton*>(c.button);
        ASSERT_NE(button, nullptr);
        for (int click = 1; click <= 3; ++click) {
            SCOPED_TRACE(click);
            ModalResponder responder;
            responder.act(
                [&c, click](QWidget* box) {
                    if (click == 1) {
                        EXPECT_TRUE(isNotOneFlatColour(saveScreenshot(box, c.button)));
                    }
                    qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
                },
                c.title);
            QTest::mouseClick(button, Qt::LeftButton);
            ASSERT_TRUE(responder.waitForAll());
            ASSERT_EQ(responder.seen().size(), 1u);
            EXPECT_EQ(responder.seen()[0].text, c.text);
        }
    }
}

TEST_F(MenusTest, AdvancedSettingsReachTheRadiographViewersSaturationHighlight) {
    build();
    auto* viewer = window->findChild<ImageViewer*>("radioViewer");
    ASSERT_NE(viewer, nullptr);
    ASSERT_FALSE(viewer->highlightSaturation);
    ModalResponder responder;
    responder.act([](QWidget* dialog) {
        dialog->findChild<QCheckBox*>("highlightCheckBox")->click();
        QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
    });
    window->findChild<QAction*>("actionAdvancedSettings")->trigger();
    ASSERT_EQ(responder.seen().size(), 1u);
    EXPECT_TRUE(viewer->highlightSaturation);
    EXPECT_TRUE(QSettings().value("highlightSaturation").toBool());
}

TEST(VersionNotes, HeadingForTheVersionLastNoted) {
    const QString thanks = "# Thank you for installing Quillon version 1.4.11  \n &nbsp; \n &nbsp; \n";
    const auto upgrade = [](const char* from) {
        return QString("# Quillon was upgraded from the version %1 to the version 1.4.11  \n &nbsp; \n &nbsp; \n")
            .arg(from);
    };
    const struct {
        const char* stored;
        std::optional<QString> heading;
    } cases[] = {
        {"", thanks},
        {"1.3.2", upgrade("1.3.2")},
        {"1.4.10", upgrade("1.4.10")},
        {"0.9.1", upgrade("0.9.1")},
        {"1.4.11", std::nullopt},
        {"1.5.0", std::nullopt},
        {"2.0.0", std::nullopt},
        {"0.0.0", thanks},
        {"1.4", thanks},
        {"x.y.z", thanks},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(versionNotesHeading(c.stored), c.heading) << c.stored;
    }
}

TEST_F(MenusTest, VersionHistoryOnFirstShowOnceAndFromTheMenu) {
    fs::ofstream(resources / "history.txt") << "# Quillon version history\n\n## 1.4.11\n\n- Spectrum tab\n";
    build();
    window->resize(900, 600);
    QString title;
    QString text;
    QImage shot;
    ModalResponder responder;
    responder.act([&](QWidget* dialog) {
        title = dialog->windowTitle();
        text = dialog->findChild<QTextEdit*>()->toPlainText();
        EXPECT_TRUE(dialog->findChild<QTextEdit*>()->isReadOnly());
        dialog->resize(600, 400);
        shot = saveScreenshot(dialog, "version-history");
        QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
    });
    window->show();
    ASSERT_EQ(responder.seen().size(), 1u);
    EXPECT_EQ(title, "Quillon1.4.11 - Version history");
    EXPECT_TRUE(text.startsWith("Thank you for installing Quillon version 1.4.11")) << text.toStdString();
    EXPECT_TRUE(text.contains("Spectrum tab"));
    EXPECT_TRUE(isNotOneFlatColour(shot));
    EXPECT_EQ(QSettings().value("version").toString(), "1.4.11");

    // Shown again: nothing. From the menu: the history without a heading.
    window->hide();
    window->show();
    EXPECT_EQ(responder.seen().size(), 1u);
    responder.closeWindow();
    window->findChild<QAction*>("actionVersion_history")->trigger();
    ASSERT_EQ(responder.seen().size(), 2u);
}

TEST_F(MenusTest, MissingHistoryIsReportedAndTheVersionIsStillNoted) {
    QSettings().setValue("version", "1.3.2");
    build();
    ModalResponder responder;
    responder.press(QDialogButtonBox::Ok);
    window->show();
    ASSERT_EQ(responder.seen().size(), 1u);
    EXPECT_EQ(responder.seen()[0].title, "Opening history");
    EXPECT_EQ(responder.seen()[0].text, "Cannot open history in: " + resourcesPath() + "/history.txt");
    EXPECT_EQ(QSettings().value("version").toString(), "1.4.11");
}

TEST_F(MenusTest, ControlKeysAreLoggedAndCtrlLOpensOneViewer) {
    QSettings().setValue("version", "1.4.11");
    build();
    window->show();
    const auto press = [&](int key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(window.get(), &event);
    };
    LogCapture log;
    press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(anyStartsWith(log.messages(severity_level::info), "Key pressed:"));
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(contains(log.messages(severity_level::info), "Key pressed: 90   in class: MainWindow"));

    const auto viewers = [] {
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            count += qobject_cast<LogViewerDialog*>(widget) != nullptr && widget->isVisible() ? 1 : 0;
        }
        return count;
    };
    press(Qt::Key_L, Qt::ControlModifier);
    press(Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(viewers(), 1);
    LogViewerDialog* viewer = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<LogViewerDialog*>(widget); found != nullptr && found->isVisible()) {
            viewer = found;
        }
    }
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->windowTitle(), "Log viewer - Quillon 1.4.11");
    // Closed, the menu opens a new one.
    viewer->close();
    QApplication::processEvents();
    window->findChild<QAction*>("actionView_log")->trigger();
    EXPECT_EQ(viewers(), 1);
}

// Ctrl+Z and Ctrl+Y reach the project's history from the widget that keeps the keyboard focus after an edit
// (the material list, a spin box after Enter); a spin box still being typed into keeps them for its text.
TEST_F(MenusTest, UndoAndRedoKeysWorkWhereverTheFocusIs) {
    ASSERT_TRUE(showExample());
    SceneTreeWidget* tree = window->findChild<SceneTreeWidget*>();
    ASSERT_NE(tree, nullptr);
    SceneTreeWidgetItem* cylinder = tree->findComponentItem(0);
    ASSERT_NE(cylinder, nullptr);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(cylinder).center());
    QTest::qWait(50); // the new editor shows from the event loop
    const ObjectSample& sample = window->currentWorld().sampleComponents[0].objectSample;
    auto* materials = window->findChild<QComboBox*>("friendlyNameComboBox");
    auto* density = window->findChild<SpinBox*>("densitySpinBox");
    ASSERT_NE(materials, nullptr);
    ASSERT_NE(density, nullptr);
    ASSERT_TRUE(density->isVisible());
    const auto press = [](QWidget* widget, Qt::Key key) { QTest::keyClick(widget, key, Qt::ControlModifier); };

    // Another material from the list, the focus left on it. The example's aluminium is denser than the
    // catalogue's: the list shows it as a custom material, as it shows it once more after the undo.
    const std::string aluminium = sample.getMaterialFriendlyName();
    const QString listed = materials->currentText();
    materials->setFocus();
    QTest::keyClick(materials, Qt::Key_Down);
    const std::string other = sample.getMaterialFriendlyName();
    ASSERT_NE(other, aluminium);
    LogCapture log;
    press(materials, Qt::Key_Z);
    EXPECT_EQ(sample.getMaterialFriendlyName(), aluminium);
    EXPECT_EQ(materials->currentText(), listed);
    EXPECT_TRUE(contains(log.messages(severity_level::info), "Key pressed: 90   in class: QComboBox"));
    press(materials, Qt::Key_Y);
    EXPECT_EQ(sample.getMaterialFriendlyName(), other);
    press(materials, Qt::Key_S);
    EXPECT_TRUE(window->isSaved());

    // Typing into the density: Ctrl+Z undoes the typing, the World keeps its material and density.
    const double densityBefore = sample.getDensity();
    density->setFocus();
    press(density, Qt::Key_A);
    QTest::keyClicks(density, "3.1");
    press(density, Qt::Key_Z);
    EXPECT_NE(density->text(), "3.1") << "the field took back the typing";
    EXPECT_EQ(sample.getMaterialFriendlyName(), other);
    EXPECT_DOUBLE_EQ(sample.getDensity(), densityBefore);
    // After Enter, Ctrl+Z undoes the World's new density.
    press(density, Qt::Key_A);
    QTest::keyClicks(density, "3.1");
    QTest::keyClick(density, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(sample.getDensity(), 3100.0);
    press(density, Qt::Key_Z);
    EXPECT_DOUBLE_EQ(sample.getDensity(), densityBefore);
    EXPECT_NEAR(density->value(), densityBefore * 0.001, 1e-9);
    EXPECT_EQ(sample.getMaterialFriendlyName(), other);
    press(density, Qt::Key_Y);
    EXPECT_DOUBLE_EQ(sample.getDensity(), 3100.0);
    const QImage shot = saveScreenshot(window.get(), "undo-from-the-density-field");
    EXPECT_TRUE(childDiffersFromBackground(shot, window.get(), density));
}

// A pitch of 3e-12 m lies far below the digits the µm entry shows, yet it shows as a number that is not 0,
// and undo and redo put the World's value back into the entry each way, never the entry's text into the World.
TEST_F(MenusTest, ATinyPitchShowsAsTheWorldHoldsItThroughUndoAndRedo) {
    ASSERT_TRUE(showExample());
    auto* tree = window->findChild<SceneTreeWidget*>();
    ASSERT_NE(tree, nullptr);
    tree->expandAll();
    const auto sensors = tree->findItems("Sensor", Qt::MatchExactly | Qt::MatchRecursive, 0);
    ASSERT_EQ(sensors.size(), 1);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(sensors[0]).center());
    QTest::qWait(50); // the new editor shows from the event loop
    auto* pitch = window->findChild<SpinBox*>("pixelSizeXSpinBox");
    ASSERT_NE(pitch, nullptr);
    ASSERT_TRUE(pitch->isVisible());
    const double& stored = window->currentWorld().detector.screen.pixelSize_X;
    const double opened = stored;
    const QString micrometre = QString::fromUtf8("\u00b5m");
    const auto press = [pitch](Qt::Key key) { QTest::keyClick(pitch, key, Qt::ControlModifier); };

    // Each edit recorded on its own (edits closer than the recording's delay make one entry).
    const auto recorded = [this] { return QTest::qWaitFor([this] { return !window->isRecordingPending(); }, 30000); };
    retypeEntry(pitch, "3e-12 m");
    EXPECT_EQ(stored, 3e-12);
    EXPECT_EQ(pitch->text(), "3e-6 " + micrometre);
    ASSERT_TRUE(recorded());
    retypeEntry(pitch, "500 um");
    ASSERT_TRUE(recorded());
    EXPECT_DOUBLE_EQ(stored, 5e-4);
    const struct {
        Qt::Key key;
        double stored;
        QString shown;
    } steps[] = {{Qt::Key_Z, 3e-12, "3e-6 " + micrometre},
                 {Qt::Key_Z, opened, QString()},
                 {Qt::Key_Y, 3e-12, "3e-6 " + micrometre},
                 {Qt::Key_Y, 5e-4, "500 " + micrometre}};
    for (const auto& step : steps) {
        press(step.key);
        EXPECT_DOUBLE_EQ(stored, step.stored);
        EXPECT_DOUBLE_EQ(pitch->value(), stored * 1e6) << "the entry holds the World's value";
        if (!step.shown.isEmpty()) {
            EXPECT_EQ(pitch->text(), step.shown);
        }
    }
    const QImage shot = saveScreenshot(window.get(), "pitch-after-redo");
    EXPECT_TRUE(childDiffersFromBackground(shot, window.get(), pitch));
}

TEST_F(MenusTest, SpectrumOfTheOpenedExampleAndItsExport) {
    openExample();
    ASSERT_TRUE(window->currentWorld().initialized);
    auto* tab = window->findChild<SpectrumWidget*>("spectrumTab");
    ASSERT_NE(tab, nullptr);
    EXPECT_GT(tab->maximumEnergy(), 50.0);
    auto* tabs = window->findChild<QTabWidget*>("tabWidget");
    tabs->setCurrentWidget(tab);
    window->resize(1200, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QImage shot = saveScreenshot(window.get(), "spectrum-tab");
    EXPECT_TRUE(childDiffersFromBackground(shot, window.get(), tab->plot()));
    EXPECT_TRUE(childDiffersFromBackground(shot, window.get(), tab->checkBox("Source\nspectrum")));

    // An edit refreshes the tab; Ctrl+Z and Ctrl+Y walk the recorded states.
    const double energyBefore = tab->maximumEnergy();
    window->currentWorld().source.voltage = 120000;
    window->change();
    window->saveStateInHistory();
    EXPECT_GT(tab->maximumEnergy(), energyBefore + 20);
    const auto press = [&](int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::ControlModifier);
        QApplication::sendEvent(window.get(), &event);
    };
    press(Qt::Key_Z);
    EXPECT_EQ(window->currentWorld().source.voltage, 80000);
    EXPECT_NEAR(tab->maximumEnergy(), energyBefore, 1e-6);
    press(Qt::Key_Y);
    EXPECT_EQ(window->currentWorld().source.voltage, 120000);

    TempDir out;
    WorldAccessor::emitSaveSpectrum(QString::fromStdString((out / "run1").string()));
    EXPECT_GT(fs::file_size(out / "run1_fullSpectrums.dat"), 100u);
    EXPECT_GT(fs::file_size(out / "run1_spectrumComponents.dat"), 100u);

    // A folder that does not exist: the error box, not a silent nothing.
    ModalResponder responder;
    responder.press(QDialogButtonBox::Ok);
    const QString unwritable = QString::fromStdString((out / "missing" / "run1").string());
    window->saveSpectrums(unwritable);
    ASSERT_EQ(responder.seen().size(), 1u);
    EXPECT_EQ(responder.seen()[0].text, "Error: Couldn't save the spectrum files with the prefix: " + unwritable);
    EXPECT_FALSE(fs::exists(out / "missing"));
}

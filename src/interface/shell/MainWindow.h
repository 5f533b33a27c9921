#pragma once

// The one top-level window of Quillon: it owns the open project's World, the form with the scene editor on
// the left and the five tabs on the right, the menus, the start-up splash and the shell's timers. Its
// constructor is the second half of start-up: it loads the physical data behind the splash and checks the
// GPU choice. Tab pages stay plain pages until their panels are installed with their setWorld call.

#include "interface/shell/SplashScreenWidget.h"
#include "ui_MainWindow.h"

#include "world/World.h"

#include <QFileInfo>
#include <QMainWindow>
#include <QString>

#include <string>
#include <vector>

class ProjectSelectionWidget;
class QCloseEvent;
class QTimer;
class QTranslator;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // Loading a missing or unreadable resource file throws; main() reports it.
    MainWindow(const QString& resourcesDir, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The scene editor and tabs 1 to 4 follow `enabled`; the project tab always stays usable.
    void setTabsEnabled(bool enabled);

    // "<file name>[*] - " when a project is open, then "Quillon 1.4.11".
    QString titleText() const;
    void updateWindowTitle();

    // Reads the current project file into the World behind the loading dialog. False after an error (shown
    // in a box) or a cancel; the World then keeps its previous value.
    bool loadProject();

    // Project files. setProjectFile makes a file the current project file once it passes the checks (an
    // existing readable file unless mustExist is false, the extension ".quil"); a refused file leaves the
    // current project as it was.
    bool setProjectFile(const QString& path, bool mustExist = true);
    bool createProjectDataDirectory();
    void openProjectFile(const QString& path);
    // True when the project is closed (or none was open), false when the user kept it open.
    bool closeProject();

    // For the shell's tests.
    const World& currentWorld() const { return world; }
    World& currentWorld() { return world; }
    const QFileInfo& currentProjectFile() const { return projectFile; }
    QString currentAutosavePath() const { return autosavePath; }
    bool isSaved() const { return saved; }
    void markChanged();

public slots:
    void newProject();
    void open();
    void save();
    void saveAs();
    bool saveToFile(QString filename);
    void saveRecentlyOpened();
    void autosave();
    void showErrorMessage(QString message);
    void openExamplesDirectory();

signals:
    void closeWindow();
    void titleChanged();
    void doChange();
    void doStateChange();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool writeProject(const QString& filename, bool removeUnused);
    void waitForRunningWork();
    void installStartPage();
    void setupMenus();
    void createStateTimer();
    void loadPhysicalData();
    void checkProcessingDevices();
    void showAbout();
    void showAdvancedSettings();

    QFileInfo projectFile;
    QString autosavePath;
    ProjectSelectionWidget* startPage = nullptr;
    // A restored autosave is saved under a guessed name that may be another project's: its first save asks.
    bool saveNeedsTarget = false;
    // Every mesh the open project used since it was opened: the only meshes a save may remove from "data".
    std::vector<std::string> projectMeshes;
    QString resourcesDir;
    QString userResourcesDir;
    bool saved = true;
    World world;
    QTimer* stateTimer = nullptr;
    std::vector<QTranslator*> translators;
    int currentLanguageIndex = 0;
    QString language;
    SplashScreenWidget splashScreen;
    Ui_MainWindow ui;
};

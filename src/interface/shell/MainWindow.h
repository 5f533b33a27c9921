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

#include <vector>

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

signals:
    void closeWindow();
    void titleChanged();
    void doChange();
    void doStateChange();

private:
    void setupMenus();
    void createStateTimer();
    void loadPhysicalData();
    void checkProcessingDevices();
    void showAbout();
    void showAdvancedSettings();

    QFileInfo projectFile;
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

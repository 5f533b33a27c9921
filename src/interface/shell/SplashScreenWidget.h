#pragma once

// The start-up splash: a picture with the version in its upper right corner and an orange progress bar near
// its bottom edge. While the physical data loads, clicks are swallowed so that the splash stays up.

#include <QSplashScreen>

#include <string>

class QProgressBar;

class SplashScreenWidget : public QSplashScreen {
    Q_OBJECT

public:
    explicit SplashScreenWidget(QWidget* parent);

    // Sets the picture and creates the progress bar and the version label; called once, before show().
    void setPixmapAndVersion(const std::string& pixmapPath, int major, int minor, int patch);
    // Moves the bar and lets the event loop repaint the splash while the GUI thread is busy loading.
    void setProgress(int percent);
    // Ends loading: the bar disappears and a click hides the splash again.
    void hideProgress();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool loading = true;
    QProgressBar* progressBar = nullptr;
};

/*
 * Lays a progress bar and a version label over the splash picture and holds back mouse clicks
 * while loading lasts. setPixmapAndVersion must run first, because setProgress and hideProgress
 * use the bar it creates. The loading flag starts true and hideProgress clears it, after which the
 * event filter lets clicks through.
 */
#include "interface/shell/SplashScreenWidget.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>

namespace {
constexpr int barMargin = 60;    // from the left and right edges
constexpr int barBottomGap = 71; // from the bottom edge to the bar's top
constexpr int barHeight = 21;
constexpr int versionInset = 20; // from the top and right edges
constexpr int versionPointSize = 14;
} // namespace

// The splash belongs to the main window (a child, destroyed with it); Qt 5.15 deprecates the parent form.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
SplashScreenWidget::SplashScreenWidget(QWidget* parent) : QSplashScreen(parent, QPixmap()) {
    // The splash filters its own events, so a click is stopped before QSplashScreen's mouse
    // handler can hide the window.
    installEventFilter(this);
}
QT_WARNING_POP

void SplashScreenWidget::setPixmapAndVersion(const std::string& pixmapPath, int major, int minor, int patch) {
    const QPixmap picture(QString::fromStdString(pixmapPath));
    setPixmap(picture);
    const int width = picture.width();
    const int height = picture.height();

    progressBar = new QProgressBar(this);
    // Placed in picture pixels: a 600 x 400 picture gives a bar at x 60, y 329, 480 wide.
    progressBar->setGeometry(barMargin, height - barBottomGap, width - 2 * barMargin, barHeight);
    progressBar->setAlignment(Qt::AlignCenter);
    progressBar->setValue(0);
    progressBar->setMaximum(100);
    progressBar->setEnabled(true);
    progressBar->setStyleSheet("QProgressBar::chunk { background-color: #E2733C;  }");

    auto* version = new QLabel(tr("Version %1.%2.%3").arg(major).arg(minor).arg(patch), this);
    version->setStyleSheet("QLabel {font-size: 14pt; background-color:transparent; color: #ffffff;}");
    QFont font = version->font();
    font.setPointSize(versionPointSize);
    // Starting at 0 with the inset taken off the width, the right-aligned text ends versionInset
    // before the picture's edge.
    version->setGeometry(0, versionInset, width - versionInset, QFontMetrics(font).height());
    version->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void SplashScreenWidget::setProgress(int percent) {
    progressBar->setValue(percent);
    QCoreApplication::processEvents();
}

void SplashScreenWidget::hideProgress() {
    loading = false;
    progressBar->hide();
}

bool SplashScreenWidget::eventFilter(QObject* watched, QEvent* event) {
    // Double clicks count too, since QWidget's default handler passes them on as presses.
    if (loading && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        return true;
    }
    return QObject::eventFilter(watched, event);
}

/*
 * Paints disabled icons as darkened grey copies of their own pixmap and leaves other modes to the
 * proxied style.
 */
#include "widgets/TarveskQStyle.h"

#include <QImage>
#include <QPixmap>

QImage TarveskQStyle::disabledImage(const QImage& image) {
    // Plain ARGB32 lets a scan line be read as QRgb, with colours not premultiplied by alpha.
    QImage grey = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < grey.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
        for (int x = 0; x < grey.width(); ++x) {
            const QRgb pixel = line[x];
            // The weights sum to 0.4, so opaque white drops to about 102; alpha is kept.
            const int g = static_cast<int>(0.12 * qRed(pixel) + 0.236 * qGreen(pixel) + 0.044 * qBlue(pixel));
            line[x] = qRgba(g, g, g, qAlpha(pixel));
        }
    }
    return grey;
}

QPixmap TarveskQStyle::generatedIconPixmap(QIcon::Mode mode, const QPixmap& pixmap, const QStyleOption* option) const {
    if (mode == QIcon::Disabled) {
        return QPixmap::fromImage(disabledImage(pixmap.toImage()));
    }
    return QProxyStyle::generatedIconPixmap(mode, pixmap, option);
}

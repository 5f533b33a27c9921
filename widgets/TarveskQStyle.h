#pragma once

#include <QProxyStyle>

// The application's proxy style: disabled icons become a dark grey of their own lightness (alpha kept), so
// that they read as unavailable on the dark theme; everything else is the base style's.
class TarveskQStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    QPixmap generatedIconPixmap(QIcon::Mode mode, const QPixmap& pixmap, const QStyleOption* option) const override;

    // The grey of a disabled icon's pixel: 0.12 R + 0.236 G + 0.044 B (weights summing to 0.4), alpha kept.
    static QImage disabledImage(const QImage& image);
};

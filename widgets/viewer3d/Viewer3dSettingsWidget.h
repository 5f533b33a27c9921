#pragma once

// The 3-D view's settings dialog: line width of wireframes, point size of point clouds and the two
// background colours, on the caller's variables. While a colour picker is open every colour under its cursor
// is previewed through backgroundColorModified; a confirmed picker writes the caller's colour at once. The
// sizes are written only by OK once both are strictly positive. Cancel (or Escape, or closing) puts the
// caller's colours back to those of the opening time and previews them again.

#include <QColor>
#include <QDialog>

#include <memory>

namespace Ui {
class Viewer3dSettingsForm;
}

class Viewer3dSettingsWidget : public QDialog {
    Q_OBJECT

public:
    Viewer3dSettingsWidget(QWidget* parent, double* lineWidth, double* pointSize, QColor& top, QColor& bottom);
    ~Viewer3dSettingsWidget() override;

signals:
    void lineWidthModified(double lineWidth);
    void backgroundColorModified(QColor backgroundColorTop, QColor backgroundColorBottom);

protected:
    void changeEvent(QEvent* event) override;

private:
    enum class Side { Top, Bottom };

    void confirm();
    void pickColour(Side side);
    void restoreOpeningColours();
    void showButtonColour(Side side, const QColor& colour);

    std::unique_ptr<Ui::Viewer3dSettingsForm> ui;
    QColor originalTop;
    QColor originalBottom;
    double* lineWidth;
    double* pointSize;
    QColor& top;
    QColor& bottom;
};

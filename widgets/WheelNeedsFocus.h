#pragma once

#include <QObject>

// The mouse wheel changes a choice list, a slider or a spin box only while it has the keyboard focus (from a
// click or Tab, never from the wheel itself): otherwise the wheel goes on to the panel under it, which
// scrolls, so that scrolling an editor never edits the project. Installed on the application, as a filter of
// every widget's events; scroll bars keep the wheel. The numeric entry SpinBox behaves so by itself.
class WheelNeedsFocus : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

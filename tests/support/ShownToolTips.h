#pragma once

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QObject>
#include <QStringList>

// Records the text of every tool tip shown while it lives, however briefly the tip stays: on a loaded machine a
// tip may be gone (hidden by a focus change, or expired) before a test looks at QToolTip.
class ShownToolTips : public QObject {
public:
    ShownToolTips() { qApp->installEventFilter(this); }
    ~ShownToolTips() override { qApp->removeEventFilter(this); }
    ShownToolTips(const ShownToolTips&) = delete;
    ShownToolTips& operator=(const ShownToolTips&) = delete;

    QStringList texts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Qt's tip label, shown anew for each tip that follows a hidden one.
        if (event->type() == QEvent::Show && watched->objectName() == "qtooltip_label") {
            if (auto* label = qobject_cast<QLabel*>(watched)) {
                texts << label->text();
            }
        }
        return false;
    }
};

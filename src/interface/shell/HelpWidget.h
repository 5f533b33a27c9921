#pragma once

// A help card: an icon, a bold title and a wrapped text in a panel; a left click opens the card's link.

#include "ui_HelpWidget.h"

#include <QString>
#include <QWidget>

class HelpWidget : public QWidget {
    Q_OBJECT

public:
    explicit HelpWidget(QWidget* parent);

    void setContent(const QString& iconPath, const QString& title, const QString& text, const QString& link);
    QString link() const { return link_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    Ui::HelpForm ui;
    QString link_;
    QString title_;
    QString text_;
};

/*
 * Keeps the card's title, text and link in members, because a language change writes the form's
 * texts over the labels and the card's own must be put back.
 */
#include "interface/shell/HelpWidget.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QPixmap>
#include <QUrl>

HelpWidget::HelpWidget(QWidget* parent) : QWidget(parent) {
    ui.setupUi(this);
}

void HelpWidget::setContent(const QString& iconPath, const QString& title, const QString& text, const QString& link) {
    title_ = title;
    text_ = text;
    // The icon is fitted to the label's size at this call; a later resize does not scale it again.
    ui.iconLabel->setPixmap(
        QPixmap(iconPath).scaled(ui.iconLabel->size(), Qt::KeepAspectRatio, Qt::FastTransformation));
    ui.titleLabel->setText(title_);
    ui.contentLabel->setText(text_);
    link_ = link;
}

void HelpWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !link_.isEmpty()) {
        QDesktopServices::openUrl(QUrl(link_, QUrl::TolerantMode));
    }
}

void HelpWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        ui.retranslateUi(this);
        // Without any content set, the form's retranslated texts stay.
        if (!title_.isEmpty() || !text_.isEmpty()) {
            ui.titleLabel->setText(title_);
            ui.contentLabel->setText(text_);
        }
    }
    QWidget::changeEvent(event);
}

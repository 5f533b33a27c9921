/*
 * Sets up a frameless about box and repaints its background by hand. The constructor fills the
 * banner, the version and the links once. A language change resets the form's texts, so its
 * handler puts the version back and runs the link filling again.
 */
#include "interface/shell/AboutWidget.h"

#include <QPainter>
#include <QSettings>
#include <QStyleOption>

namespace {
constexpr int bannerSize = 700;
const char* const linkStyle = "<style>a:link {color: #039be5;}</style>";
} // namespace

AboutWidget::AboutWidget(int major, int minor, int patch) : QDialog(nullptr) {
    ui.setupUi(this);
    // The banner fits inside a square and keeps its proportions: a 1400 by 700 picture becomes 700
    // by 350.
    ui.mainDescriptionLabel->setPixmap(
        ui.mainDescriptionLabel->pixmap(Qt::ReturnByValue)
            .scaled(bannerSize, bannerSize, Qt::KeepAspectRatio, Qt::FastTransformation));
    ui.versionLabel->setText(QString("%1.%2.%3").arg(major).arg(minor).arg(patch));
    fillLinks();
    setModal(true);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint);
    setStyleSheet("QDialog { border-radius: 30px; border: 0px solid; }");
}

void AboutWidget::fillLinks() {
    const QSettings settings;
    // The addresses go into rich text and a quoted href, where a raw quote or "<" would break the
    // markup, hence the escaping.
    const QString email = settings.value("supportEmail").toString().toHtmlEscaped();
    const QString webSite = settings.value("productWebSite").toString().toHtmlEscaped();
    ui.techSupportLinkLabel->setText(QString(linkStyle) + "<a href=\"mailto:" + email + "\">" + email + "</a>");
    ui.webSiteLinkLabel->setText(QString(linkStyle) + "<a href=\"" + webSite + "\">Quillon</a>");
    ui.techSupportLabel->setVisible(!email.isEmpty());
    ui.techSupportLinkLabel->setVisible(!email.isEmpty());
    ui.webSiteLabel->setVisible(!webSite.isEmpty());
    ui.webSiteLinkLabel->setVisible(!webSite.isEmpty());
}

void AboutWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        // The form's texts come back in the new language; the version and links are this box's own.
        const QString version = ui.versionLabel->text();
        ui.retranslateUi(this);
        ui.versionLabel->setText(version);
        fillLinks();
    }
    QDialog::changeEvent(event);
}

void AboutWidget::paintEvent(QPaintEvent* event) {
    // The constructor sets the frameless flag, so this default painting runs only if the flags are
    // changed later.
    if (!windowFlags().testFlag(Qt::FramelessWindowHint) && !testAttribute(Qt::WA_TranslucentBackground)) {
        QDialog::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // When a style sheet applies to the box, the style draws the background and the sheet's radius
    // counts. cornerRadius serves only the plain painting below.
    if (testAttribute(Qt::WA_StyleSheetTarget)) {
        QStyleOption option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
        return;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().brush(backgroundRole()));
    if (cornerRadius > 0) {
        painter.drawRoundedRect(rect(), cornerRadius, cornerRadius);
    } else {
        painter.drawRect(rect());
    }
}

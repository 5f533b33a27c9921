#include "interface/projection/ProjectionStatusBarWidget.h"

#include "interface/projection/ProjectionDisplay.h"

#include "core/WidgetUtilities.h"

#include <QEvent>
#include <QHeaderView>
#include <QTableWidgetItem>

#include <algorithm>
#include <cmath>

namespace {

constexpr int cellSlack = 4;

} // namespace

ProjectionStatusBarWidget::ProjectionStatusBarWidget(QWidget* parent) : QWidget(parent), unit(tr("counts")) {
    form.setupUi(this);
    form.coordinatesTable->horizontalHeader()->setSectionsClickable(false);
    form.coordinatesTable->verticalHeader()->setSectionsClickable(false);
    fringeWarning = new QLabel(this);
    fringeWarning->setObjectName("fringeWarningLabel");
    // The warning colour of the read-outs above it.
    const QColor warning = QColor::fromHsvF(0.0, 0.4, 1.0);
    fringeWarning->setStyleSheet(
        QString("QLabel {background: %1; color: black; padding: 1px 4px;}").arg(warning.name()));
    fringeWarning->setFont(form.meanEnergyLabel->font()); // the small type of the read-outs' labels
    fringeWarning->hide();
    form.verticalLayout->addWidget(fringeWarning);
    // Fitted now rather than when first painted: a tab shown for the first time must not grow wider than it
    // was laid out at, which would squeeze the scene editor beside the tabs.
    ensurePolished();
    form.coordinatesTable->doItemsLayout();
    fitTable();
}

void ProjectionStatusBarWidget::setFlatFieldValues(QColor meanColor, QColor noiseColor, double mean,
                                                   double noisePercent, double meanEnergy) {
    form.radioMeanLineEdit->setText(QString::number(mean, 'g', 5) + tr(" counts"));
    form.radioMeanLineEdit->setCursorPosition(0);
    form.radioMeanLineEdit->setStyleSheet(readOnlyBackgroundStyle(meanColor));
    form.radioNoiseLineEdit->setText(QString::number(noisePercent, 'g', 3) + " %");
    form.radioNoiseLineEdit->setCursorPosition(0);
    form.radioNoiseLineEdit->setStyleSheet(readOnlyBackgroundStyle(noiseColor));
    form.meanEnergyLineEdit->setText(QString::number(meanEnergy / 1000, 'g', 4) + tr(" keV"));
    form.meanEnergyLineEdit->setCursorPosition(0);
}

void ProjectionStatusBarWidget::setFringeWarning(const QString& warning) {
    fringeWarning->setText(tr("Fringes narrower than two pixels"));
    fringeWarning->setToolTip(warning);
    fringeWarning->setVisible(!warning.isEmpty());
}

void ProjectionStatusBarWidget::setCell(int row, int column, const QString& text) {
    QTableWidgetItem* item = form.coordinatesTable->item(row, column);
    if (item) {
        item->setText(text);
    }
}

void ProjectionStatusBarWidget::setPixelData(int xid, int yid, float value) {
    setCell(0, 0, QString::number(xid));
    setCell(0, 1, QString::number(yid));
    setCell(1, 0, QString());
    setCell(1, 1, QString());
    form.valueLineEdit->setText(pixelValueText(value, unit));
    form.valueLineEdit->setCursorPosition(0);
}

void ProjectionStatusBarWidget::setPixelAndPositionData(int xid, int yid, float posX, float posY, float value) {
    setPixelData(xid, yid, value);
    const LengthBand band = lengthBand(std::max(std::abs(posX), std::abs(posY)));
    if (QTableWidgetItem* header = form.coordinatesTable->verticalHeaderItem(1)) {
        header->setText(band.name);
    }
    setCell(1, 0, QString::number(posX * band.factor, 'f', 2));
    setCell(1, 1, QString::number(posY * band.factor, 'f', 2));
}

void ProjectionStatusBarWidget::clearPixelData() {
    for (int row = 0; row < 2; ++row) {
        setCell(row, 0, QString());
        setCell(row, 1, QString());
    }
    form.valueLineEdit->clear();
}

// The table is sized once for the widest texts it has to hold, so that it never jumps while the mouse moves
// (measured again from the columns at each read-out, it lost its frame's width every time until the positions
// were cut off).
void ProjectionStatusBarWidget::fitTable() {
    QTableWidget* table = form.coordinatesTable;
    QTableWidgetItem* header = table->verticalHeaderItem(1);
    const QString headerText = header ? header->text() : QString();
    for (int row = 0; row < 2; ++row) {
        setCell(row, 0, "-000.00");
        setCell(row, 1, "-000.00");
    }
    if (header) {
        header->setText(tr("Micrometers"));
    }
    fixTableToContent(table, QHeaderView::Stretch);
    // The view measures its cells without their grid line: every column gets a few pixels more (through the
    // stretched sections), so that "-448.12" is never shown as "-448…".
    const QSize fitted = tableContentSize(table) + QSize(table->columnCount() * cellSlack, 0);
    table->setMinimumSize(fitted);
    table->setMaximumSize(fitted);
    if (header) {
        header->setText(headerText);
    }
    for (int row = 0; row < 2; ++row) {
        setCell(row, 0, QString());
        setCell(row, 1, QString());
    }
}

void ProjectionStatusBarWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        form.retranslateUi(this);
    }
    QWidget::changeEvent(event);
}

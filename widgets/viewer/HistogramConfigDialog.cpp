/*
 * Shows the caller's settings in editable fields and hands them back through getters that parse
 * the fields anew at each call, so typed values are stored nowhere else. The automatic edges are
 * kept as members because ticking the box writes them over whatever the edge fields hold. Read the
 * getters once accept() has let the edges through.
 */
#include "widgets/viewer/HistogramConfigDialog.h"

#include "ui_HistogramConfigDialog.h"

#include <QIntValidator>
#include <QMessageBox>

#include <limits>

HistogramConfigDialog::HistogramConfigDialog(QWidget* parent, int Nbins, bool autoEdges, float autoLowEdge,
                                             float autoHighEdge, float lowEdge, float highEdge)
    : QDialog(parent), ui(std::make_unique<Ui::HistogramConfigDialog>()), autoLowEdge(autoLowEdge),
      autoHighEdge(autoHighEdge) {
    ui->setupUi(this);
    ui->nbBinsLineEdit->setValidator(new QIntValidator(1, std::numeric_limits<int>::max(), ui->nbBinsLineEdit));
    ui->nbBinsLineEdit->setText(QString::number(Nbins));
    ui->autoEdgeConfigCheckBox->setChecked(autoEdges);
    // setChecked does not emit clicked, so onAutoEdgesClicked does not run here: the fields are
    // locked by hand, and the caller's edges stay in them instead of the automatic ones.
    ui->lowEdgeLineEdit->setEnabled(!autoEdges);
    ui->highEdgeLineEdit->setEnabled(!autoEdges);
    ui->lowEdgeLineEdit->setText(QString::number(lowEdge, 'g', 6));
    ui->highEdgeLineEdit->setText(QString::number(highEdge, 'g', 6));
    connect(ui->autoEdgeConfigCheckBox, &QCheckBox::clicked, this, &HistogramConfigDialog::onAutoEdgesClicked);
}

HistogramConfigDialog::~HistogramConfigDialog() = default;

void HistogramConfigDialog::onAutoEdgesClicked(bool checked) {
    // Unticking leaves the automatic edges in the fields, as numbers to start from.
    if (checked) {
        ui->lowEdgeLineEdit->setText(QString::number(autoLowEdge, 'g', 6));
        ui->highEdgeLineEdit->setText(QString::number(autoHighEdge, 'g', 6));
    }
    ui->lowEdgeLineEdit->setEnabled(!checked);
    ui->highEdgeLineEdit->setEnabled(!checked);
}

int HistogramConfigDialog::getNbBins() const {
    return ui->nbBinsLineEdit->text().toInt(nullptr, 10);
}

float HistogramConfigDialog::getLowEdge() const {
    return static_cast<float>(ui->lowEdgeLineEdit->text().toDouble());
}

float HistogramConfigDialog::getHighEdge() const {
    return static_cast<float>(ui->highEdgeLineEdit->text().toDouble());
}

bool HistogramConfigDialog::isAutoEdgeConfig() const {
    return ui->autoEdgeConfigCheckBox->isChecked();
}

// A refusal returns without calling QDialog::accept(), which leaves the dialog open with the text
// as typed.
void HistogramConfigDialog::accept() {
    bool ok = false;
    const double low = ui->lowEdgeLineEdit->text().toDouble(&ok);
    if (!ok) {
        QMessageBox::warning(this, tr("Warning"), tr("Invalid low edge value format"));
        return;
    }
    const double high = ui->highEdgeLineEdit->text().toDouble(&ok);
    if (!ok) {
        QMessageBox::warning(this, tr("Warning"), tr("Invalid high edge value format"));
        return;
    }
    if (high > low) {
        QDialog::accept();
        return;
    }
    QMessageBox::warning(this, tr("Warning"), tr("Low edge should be lower than high edge"));
}

void HistogramConfigDialog::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
    }
    QDialog::changeEvent(event);
}

#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class HistogramConfigDialog;
}

// Chooses how a histogram is computed: the number of bins, and automatic edges or a user-given low and high
// edge. accept() refuses, with a warning, edges that are not numbers or not in increasing order.
class HistogramConfigDialog : public QDialog {
    Q_OBJECT

public:
    HistogramConfigDialog(QWidget* parent, int Nbins, bool autoEdges, float autoLowEdge, float autoHighEdge,
                          float lowEdge, float highEdge);
    ~HistogramConfigDialog() override;

    int getNbBins() const;
    float getLowEdge() const;
    float getHighEdge() const;
    bool isAutoEdgeConfig() const;

    void accept() override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void onAutoEdgesClicked(bool checked);

    std::unique_ptr<Ui::HistogramConfigDialog> ui;
    float autoLowEdge;
    float autoHighEdge;
};

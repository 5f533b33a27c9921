#include "interface/worldWidget/frame/MonteCarloWidget.h"

#include <QLabel>
#include <QVBoxLayout>

MonteCarloWidget::MonteCarloWidget(World* world, QWidget* parent) : QWidget(parent), world(world) {
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(tr("The scatter simulation settings are not available in this version."), this);
    label->setWordWrap(true);
    layout->addWidget(label);
    layout->addStretch();
}

void MonteCarloWidget::updateUI() {}

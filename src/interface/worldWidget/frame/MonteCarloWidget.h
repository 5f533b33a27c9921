#pragma once

#include <QWidget>

class World;

// A placeholder for the scatter (Monte Carlo) settings panel until that panel is built: it shows one line of
// text and reads nothing, so the properties panel can already create, refresh and delete it.
class MonteCarloWidget : public QWidget {
    Q_OBJECT

public:
    MonteCarloWidget(World* world, QWidget* parent = nullptr);

    void updateUI();

private:
    World* world;
};

/*
 * Builds the busy dialog in code and turns the ways a user could end it into one signal. The
 * button and reject() both emit cancel(), and neither hides the window.
 */
#include "interface/shell/LoadingDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int spinnerSize = 25;
}

LoadingDialog::LoadingDialog(const QString& text, QWidget* parent) : QDialog(parent) {
    // No close button in the title bar: only the owner ends the dialog.
    setWindowFlags((windowFlags() & ~Qt::WindowCloseButtonHint) | Qt::CustomizeWindowHint);
    setModal(true);

    auto* message = new QLabel(text, this);
    auto* spinnerLabel = new QLabel(this);
    spinnerLabel->setObjectName("spinner");
    // The movie belongs to the dialog, as a label does not take ownership of the movie it shows.
    auto* spinner = new QMovie(":/commonDark/loader.gif", QByteArray(), this);
    spinner->setScaledSize(QSize(spinnerSize, spinnerSize));
    spinnerLabel->setMovie(spinner);
    spinner->start();
    auto* cancelButton = new QPushButton("Cancel", this);
    connect(cancelButton, &QPushButton::clicked, this, &LoadingDialog::cancel);

    auto* messageRow = new QHBoxLayout;
    messageRow->addWidget(message);
    messageRow->addWidget(spinnerLabel);
    messageRow->addStretch();
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(cancelButton);
    buttonRow->addStretch();
    auto* rows = new QVBoxLayout(this);
    rows->addLayout(messageRow);
    rows->addLayout(buttonRow);
}

LoadingDialog::~LoadingDialog() = default;

// The base method is left out on purpose, since it would hide the dialog. A close request also
// arrives here and is ignored while the dialog stays visible; accept() does not pass through this
// method.
void LoadingDialog::reject() {
    emit cancel();
}

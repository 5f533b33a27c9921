#pragma once

// The small modal busy dialog shown while a project is read in its loading thread: the message, a spinner
// and one Cancel button. It does no work: Cancel (and Escape) only emit cancel(), and the dialog stays until
// its owner accepts it, once the work has reacted.

#include <QDialog>
#include <QString>

class LoadingDialog : public QDialog {
    Q_OBJECT

public:
    LoadingDialog(const QString& text, QWidget* parent);
    ~LoadingDialog() override;

signals:
    void cancel();

protected:
    // Escape would end the modal loop while the owner's work goes on: it is taken as Cancel instead.
    void reject() override;
};

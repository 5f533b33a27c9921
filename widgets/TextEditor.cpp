/*
 * Forwards text, Markdown and the read-only flag to the text edit of the generated form, which the
 * dialog owns.
 */
#include "widgets/TextEditor.h"

#include "ui_TextEditor.h"

#include <QEvent>

TextEditor::TextEditor(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TextEditor>()) {
    ui_->setupUi(this);
}

// Defaulted here, where the included ui_TextEditor.h completes the form's type: deleting it
// through the unique_ptr needs that.
TextEditor::~TextEditor() = default;

void TextEditor::setText(const QString& text) {
    ui_->textEdit->setText(text);
}

void TextEditor::setMarkdown(const QString& text) {
    ui_->textEdit->setMarkdown(text);
}

QString TextEditor::toPlainText() const {
    return ui_->textEdit->toPlainText();
}

void TextEditor::setReadOnly(bool readOnly) {
    ui_->textEdit->setReadOnly(readOnly);
}

void TextEditor::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    } else {
        QDialog::changeEvent(event);
    }
}

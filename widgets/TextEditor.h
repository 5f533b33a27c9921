#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class TextEditor;
}

// A plain dialog around a text edit, for longer texts such as version notes in Markdown, with a Close button: a
// display without a window manager gives it no title bar to close it by, and a key alone is no way a mouse user
// finds.
class TextEditor : public QDialog {
    Q_OBJECT

public:
    explicit TextEditor(QWidget* parent = nullptr);
    ~TextEditor() override;

    void setText(const QString& text); // plain or rich text
    void setMarkdown(const QString& text);
    QString toPlainText() const;
    void setReadOnly(bool readOnly);

signals:
    void error(QString message);

protected:
    void changeEvent(QEvent* event) override;

private:
    std::unique_ptr<Ui::TextEditor> ui_;
};

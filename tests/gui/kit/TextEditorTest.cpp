/*
 * Shows the text editor dialog, fills it with markdown and plain text, and checks what it
 * displays, how its Close button ends it and which title it bears. The first test works on the
 * dialog directly. The second installs a translator and waits on the event loop, because the title
 * changes only once the language change has been delivered.
 */
#include "widgets/TextEditor.h"

#include "support/Screenshot.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTranslator>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

TEST(TextEditor, IsTheFormWithItsNamesAndSize) {
    TextEditor editor;
    EXPECT_EQ(editor.objectName(), "TextEditor");
    EXPECT_EQ(editor.windowTitle(), "TextEditor");
    EXPECT_EQ(editor.size(), QSize(768, 468));
    ASSERT_NE(editor.findChild<QTextEdit*>("textEdit"), nullptr);
    ASSERT_NE(editor.findChild<QVBoxLayout*>("verticalLayout_2"), nullptr);

    editor.setMarkdown("# Version 1.4.11\n\n- first item\n");
    EXPECT_EQ(editor.toPlainText(), "Version 1.4.11\nfirst item");
    editor.setText("plain text");
    EXPECT_EQ(editor.toPlainText(), "plain text");
    editor.setReadOnly(true);
    EXPECT_TRUE(editor.findChild<QTextEdit*>("textEdit")->isReadOnly());

    editor.setMarkdown("# Version notes\n\nThe numeric entry shows **SI prefixes**.\n");
    editor.resize(400, 200);
    editor.show();
    const QImage shot = saveScreenshot(&editor, "markdown");
    EXPECT_TRUE(isNotOneFlatColour(shot));

    // Its Close button closes it: a display without a window manager gives it no title bar.
    auto* buttons = editor.findChild<QDialogButtonBox*>("buttonBox");
    ASSERT_NE(buttons, nullptr);
    QPushButton* close = buttons->button(QDialogButtonBox::Close);
    ASSERT_NE(close, nullptr);
    // The screenshot was taken while the dialog was shown, so the button is compared before the
    // click hides it.
    EXPECT_TRUE(childDiffersFromBackground(shot, &editor, close));
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(editor.isVisible());
    // A Close button has the reject role, hence Rejected and not Accepted.
    EXPECT_EQ(editor.result(), QDialog::Rejected);
}

TEST(TextEditor, ReTranslatesItsFormWhenTheLanguageChanges) {
    TextEditor editor;
    QTranslator translator;
    ASSERT_TRUE(translator.load(QUILLON_TEST_QM));
    // The application posts the language change to its windows.
    QCoreApplication::installTranslator(&translator);
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor.windowTitle() != "TextEditor"; }, 10000));
    EXPECT_EQ(editor.windowTitle().toStdString(), "Éditeur de texte");
    // The translator belongs to the whole application; removing it must bring the source title
    // back.
    QCoreApplication::removeTranslator(&translator);
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor.windowTitle() == "TextEditor"; }, 10000));
}

} // namespace

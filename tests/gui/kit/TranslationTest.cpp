/*
 * Loads the built translation file, looks up one translated text and expects an empty result for
 * an unknown one.
 */
#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

namespace {

TEST(Translations, TheBuildCompilesTsIntoALoadableQm) {
    QTranslator translator;
    ASSERT_TRUE(translator.load(QUILLON_TEST_QM));
    EXPECT_EQ(translator.translate("TextEditor", "TextEditor"), QString::fromUtf8("Éditeur de texte"));
    EXPECT_TRUE(translator.translate("TextEditor", "Not translated").isEmpty());
}

} // namespace

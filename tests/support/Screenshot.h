#pragma once

#include <QColor>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

class QWidget;

// Screenshots of widgets in GUI tests. saveScreenshot() grabs a widget (QWidget::grab, which works on the
// offscreen platform) and writes it as "<TestSuite>.<TestName>-<name>.png" into the build's
// "test-output/screenshots" folder, where it stays for a person to look at; the checks below make sure the
// picture shows something.
//
//     const QImage shot = saveScreenshot(&form, "unit-mid-blink");
//     EXPECT_TRUE(isNotOneFlatColour(shot));
//     EXPECT_TRUE(childDiffersFromBackground(shot, &form, form.findChild<QLabel*>("title")));

// The folder the screenshots go to (created when needed).
QString screenshotFolder();

// Grabs the widget (which should be shown and laid out), saves it and returns the picture. A widget that
// grabs as an empty picture is a test failure.
QImage saveScreenshot(QWidget* widget, const QString& name);
// Writes a picture taken some other way (an OpenGL view read back, see VtkScreenshot.h) under the same name
// scheme and returns it; an empty picture is a test failure.
QImage saveScreenshotPicture(const QImage& picture, const QString& name);

// The picture holds more than one colour: at least 0.1 % of its pixels (and at least 4) differ clearly from
// its most frequent colour.
::testing::AssertionResult isNotOneFlatColour(const QImage& picture);

// The child's rectangle in a screenshot of `shotWidget` (one of the child's ancestors, or the child itself)
// is not just background: at least 1 % of its pixels (and at least 4) differ clearly from the background,
// which is the most frequent colour of the screenshot outside the child (the shot widget's window colour when
// the child covers it all).
::testing::AssertionResult childDiffersFromBackground(const QImage& shot, const QWidget* shotWidget,
                                                      const QWidget* child);
// The same against a given background colour.
::testing::AssertionResult regionDiffersFrom(const QImage& shot, const QRect& region, const QColor& background);

// The question before running work is stopped, while that work goes on.

#include "core/WidgetUtilities.h"

#include "support/ModalResponder.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// The images a stop would delete are counted again while the box is up; work that ends meanwhile is said to
// have ended (its last count is no longer true), and the answer that stopped it now goes on with what asked.
TEST(StopQuestion, FollowsTheWorkAndSaysWhenItHasEnded) {
    QWidget parent;
    int images = 3985;
    bool running = true;
    const auto text = [&] {
        return running ? QString("A simulation is running. Stopping it deletes the %1 image(s).").arg(images)
                       : QString();
    };
    for (const bool stopBeforeTheEnd : {true, false}) {
        SCOPED_TRACE(stopBeforeTheEnd);
        images = 3985;
        running = true;
        QString shownWhileRunning, shownAfterTheEnd, buttonAfterTheEnd, questionAfterTheEnd;
        ModalResponder responder;
        responder.act(
            [&](QWidget* dialog) {
                auto* box = qobject_cast<QMessageBox*>(dialog);
                images = 4015;
                EXPECT_TRUE(QTest::qWaitFor([&] { return box->text().contains("4015"); }, 5000));
                shownWhileRunning = box->text();
                QAbstractButton* stop = nullptr;
                for (QAbstractButton* button : box->buttons()) {
                    stop = box->buttonRole(button) == QMessageBox::DestructiveRole ? button : stop;
                }
                ASSERT_NE(stop, nullptr);
                if (!stopBeforeTheEnd) {
                    running = false;
                    EXPECT_TRUE(QTest::qWaitFor([&] { return !box->text().contains("image(s)"); }, 5000));
                    shownAfterTheEnd = box->text();
                    questionAfterTheEnd = box->informativeText();
                    buttonAfterTheEnd = stop->text();
                }
                stop->click();
            },
            "Work in progress");
        EXPECT_TRUE(confirmStopOfWork(&parent, text, "Stop it and save the project under the new name?"));
        EXPECT_EQ(shownWhileRunning, "A simulation is running. Stopping it deletes the 4015 image(s).");
        if (!stopBeforeTheEnd) {
            EXPECT_EQ(shownAfterTheEnd, "The work has ended meanwhile: there is nothing to stop.");
            EXPECT_TRUE(questionAfterTheEnd.isEmpty()) << questionAfterTheEnd.toStdString();
            EXPECT_EQ(buttonAfterTheEnd, "Continue");
        }
    }
}

} // namespace

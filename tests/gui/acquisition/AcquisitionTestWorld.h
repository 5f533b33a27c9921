// The editors' test World with spies on every announcement the acquisition-setup editors make, and the
// user's typing.
#pragma once

#include "widgets/SpinBox.h"
#include "widgets/WorldAccessor.h"
#include "support/EditorTestWorld.h"

#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTextStream>

#include <gtest/gtest.h>

class AcquisitionTestWorld : public EditorTestWorld {
protected:
    template <typename T> static T* child(QWidget& editor, const char* name) {
        T* widget = editor.findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Types a text into an entry and presses Enter, as a user does.
    static void type(SpinBox* entry, const QString& text) {
        entry->findChild<QLineEdit*>()->setText(text);
        QTest::keyClick(entry, Qt::Key_Enter);
    }
    // The program's look, so that screenshots show what a user sees.
    static void applyProgramStyle(QWidget& widget) {
        QFile styleSheet(":/dark.qss");
        ASSERT_TRUE(styleSheet.open(QFile::ReadOnly | QFile::Text));
        widget.setStyleSheet(QTextStream(&styleSheet).readAll());
    }

    QSignalSpy geometry{WorldAccessor::instance(), &WorldAccessor::onSceneGeometryParamsModified};
    QSignalSpy projection{WorldAccessor::instance(), &WorldAccessor::onProjectionParamsModified};
    QSignalSpy other{WorldAccessor::instance(), &WorldAccessor::onOtherParamsModified};
    QSignalSpy reconstructionParams{WorldAccessor::instance(), &WorldAccessor::onReconstructionParamsModified};
    QSignalSpy reconstructionGeometry{WorldAccessor::instance(), &WorldAccessor::onReconstructionGeometryModified};
};

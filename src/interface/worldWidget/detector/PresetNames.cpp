/*
 * Decides whether a preset name may be used, telling the user when not, and builds the wording the
 * preset editors share, looked up anew at each call in the language then installed.
 */
#include "interface/worldWidget/detector/PresetNames.h"
#include "interface/worldWidget/detector/PresetLine.h"

#include "world/DataBase.h"
#include "world/Detector.h"

#include <QCoreApplication>
#include <QMessageBox>

bool refusePresetName(QWidget* parent, const QString& name) {
    // The rule is the same for every record type.
    if (DataBase<Detector>::invalidNameReason(name.toStdString()).empty()) {
        return false;
    }
    // The reason found above only decides by being empty or not; the box lists all the rules
    // instead, in translatable text, and returns once it is closed.
    QMessageBox::warning(parent, QCoreApplication::translate("PresetNames", "Invalid name"),
                         QCoreApplication::translate("PresetNames",
                                                     "The name \"%1\" cannot be used: a preset name must not be "
                                                     "empty, start with a dot, start or end with a blank, or hold "
                                                     "a slash, a backslash or a control character.")
                             .arg(name));
    return true;
}

PresetTexts sharedPresetTexts(const char* context) {
    PresetTexts texts;
    // Without a translation under this context, translate() gives the English source text back.
    texts.custom = QCoreApplication::translate(context, "<custom>");
    texts.chooseName = QCoreApplication::translate(context, "Choose name");
    texts.nameUsedTitle = QCoreApplication::translate(context, "Name used");
    // %1 stays in the text here, for the name to be filled in when it is shown.
    texts.nameUsed = QCoreApplication::translate(context, "The name %1 is already used. Please choose something else.");
    texts.error = QCoreApplication::translate(context, "Error");
    texts.warning = QCoreApplication::translate(context, "Warning");
    texts.savingFailed = QCoreApplication::translate(context, "Saving failed");
    return texts;
}

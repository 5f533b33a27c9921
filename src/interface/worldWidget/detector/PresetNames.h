#pragma once

#include <QString>

class QWidget;

// Preset names become file names ("<name>.json") in the user's preset folder. A name that could leave the
// folder, hide the file or lose its blanks is refused here, before anything is saved: a warning box (parent
// `parent`, may be null) says why, and true is returned. Valid names return false and show nothing.
bool refusePresetName(QWidget* parent, const QString& name);

struct PresetTexts;

// The texts every preset line shares ("<custom>", "Choose name", "Name used", ...), translated in the
// context of the editor class `context`; the part-specific texts are left empty for the editor to fill.
PresetTexts sharedPresetTexts(const char* context);

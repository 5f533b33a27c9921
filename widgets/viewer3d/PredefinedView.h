#pragma once

#include <QMetaType>

// The four camera set-ups of the 3-D view, chosen from its header strip.
enum class PredefinedView : int { Isometric = 0, XY = 1, XZ = 2, YZ = 3 };

Q_DECLARE_METATYPE(PredefinedView)

#include "world/ImageType.h"

#include <QCoreApplication>

namespace {

struct KindText {
    const char* name;
    const char* unit;
    bool translatedUnit;
    const char* label;
};

const char* const counts = QT_TRANSLATE_NOOP("ImageType", "counts");
const char* const countsLabel = QT_TRANSLATE_NOOP("ImageType", "Counts (ADU)");

// Indexed by ImageType. Marked for the translation tools; translated when asked for.
const KindText kindTexts[imageTypeCount] = {
    {"proj", counts, true, countsLabel},
    {"flat", counts, true, countsLabel},
    {"dark", counts, true, countsLabel},
    {"attenuation", "%", false, QT_TRANSLATE_NOOP("ImageType", "Attenuation (%)")},
    {"phaseShift", "rad", false, QT_TRANSLATE_NOOP("ImageType", "Phase shift (radians)")},
    {"intersectionLength", "m", false, QT_TRANSLATE_NOOP("ImageType", "Intersection length (meters)")},
    {"nbrFaceCrossed", "", false, QT_TRANSLATE_NOOP("ImageType", "Intersections (#)")},
    {"MCS_total", counts, true, countsLabel},
    {"MCS_direct", counts, true, countsLabel},
    {"MCS_scatter", counts, true, countsLabel},
    {"MCS_scatter_filtered", counts, true, countsLabel},
};

const KindText* kindText(int kind) {
    return kind >= 0 && kind < imageTypeCount ? &kindTexts[kind] : nullptr;
}

QString translated(const char* text) {
    return QCoreApplication::translate("ImageType", text);
}

} // namespace

std::string imageTypeName(int kind) {
    const KindText* text = kindText(kind);
    return text ? text->name : "";
}

QString imageTypeUnit(int kind) {
    const KindText* text = kindText(kind);
    if (!text) {
        return QString();
    }
    return text->translatedUnit ? translated(text->unit) : QString::fromLatin1(text->unit);
}

QString imageTypeLabel(int kind) {
    const KindText* text = kindText(kind);
    return text ? translated(text->label) : QString();
}

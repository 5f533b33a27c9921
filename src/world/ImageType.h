#pragma once

// The kinds of output image. Engines name image files by a kind's word, panels label axes and values by its
// unit and label. World::imageType holds one of them as an int.

#include <QString>

#include <string>

enum ImageType : int {
    PROJECTION_IMAGE = 0,
    FLAT_IMAGE = 1,
    DARK_IMAGE = 2,
    ATTENUATION_IMAGE = 3,
    PHASE_SHIFT_IMAGE = 4,
    INTERSECTION_LENGTH_IMAGE = 5,
    FACES_CROSSED_IMAGE = 6,
    MCS_TOTAL_IMAGE = 7,
    MCS_DIRECT_IMAGE = 8,
    MCS_SCATTER_IMAGE = 9,
    MCS_SCATTER_FILTERED_IMAGE = 10
};

constexpr int imageTypeCount = 11;

// "proj", "flat", "dark", "attenuation", "phaseShift", "intersectionLength", "nbrFaceCrossed", "MCS_total",
// "MCS_direct", "MCS_scatter", "MCS_scatter_filtered"; "" for any other value.
std::string imageTypeName(int kind);
// Translated "counts" for the counted kinds (0 to 2, 7 to 10), "%", "rad", "m", and "" for the faces crossed
// and for any other value.
QString imageTypeUnit(int kind);
// Translated axis label ("Counts (ADU)", "Attenuation (%)", ...); "" for any other value.
QString imageTypeLabel(int kind);

#pragma once

// Value types that the engine workers' signals carry across threads. Queued connections need them
// registered before the first worker of a kind is connected; each worker's constructor does it (once).

#include "image/MemoryImage.h"
#include "renderer/Noise.h"
#include "renderer/OpenBeam.h"
#include "renderer/Spectrum.h"

#include <QMetaType>

Q_DECLARE_METATYPE(MemoryImagePtr)
Q_DECLARE_METATYPE(OpenBeamSignal)

// "Spectrum", "NoisePtr", "MemoryImagePtr", "OpenBeamSignal" and the GUI's shared types ("World", ...). Safe to call
// often.
void registerWorkerMetaTypes();

// The device copy of the photon atomic data, in constant memory (about 30 kB), with the values of the host
// copy: both come from the same generated initialisers.

#include "MCS/processes/PhotonAtomicData.h"

namespace atomicdata::device {
#define QUILLON_ATOMIC_TABLE __constant__
#include "PhotonAtomicTables.inc"
#undef QUILLON_ATOMIC_TABLE
} // namespace atomicdata::device

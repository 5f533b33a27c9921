#pragma once

// What a run of the renderer will hold in memory, known before anything is allocated, so that a run too
// large for the machine is refused with its reasons instead of swapping, being killed or failing half-way.

#include <cstdint>

class World;

struct RunMemoryEstimate {
    // The most the run holds at once, over its series: sharedBytes + threads × perSlotBytes + matrixBytes.
    // An upper estimate, for the projections the World's geometry gives (see estimateRunMemory).
    std::uint64_t bytes = 0;
    std::uint64_t perSlotBytes = 0; // one thread slot of the largest series
    std::uint64_t sharedBytes = 0;  // detector-side tables, the references' intensity, spectrum components
    std::uint64_t matrixBytes = 0;  // the matrices of the n projections, which every series builds
    int threads = 1;                // thread slots of that series
    std::uint64_t objects = 0;      // sample objects: one projection screen each per slot
};

// Every buffer of the run on the host, for the series the World makes the renderer write (projections,
// references and darks, or the single image of n = 1):
// - shared: the intensity fall-off, optical transfer and source blur tables, the references' noise-free
//   intensity and the transform that makes it, the spectrum components with every slot's noise factors,
//   and the scene, projection and inverse matrices of the n projections;
// - per thread slot: the image of electrons or counts, the wave of one component and the component waiting
//   for its source blur, the values handed to the writer, with per-component images also the component's
//   values; per sample object a projection screen (path lengths, and hit lists bounded by the projected
//   area and perimeter of every triangle at the largest magnification of the geometry, with the growth of
//   the lists' storage); the transform's plans and scratch lines; the attenuation or phase accumulators of
//   every component for those single images; a thread's stack.
// Width, height and counts below 1 count as 0.
RunMemoryEstimate estimateRunMemory(const World& world);

#pragma once

// What a shared machine allows the benchmarks, measured beside their own figures. MachineCeiling.cpp also
// registers BM_MachineCeiling in every benchmark program that links it: the same independent work on one
// thread and then on every thread at once (arithmetic in the first-level cache, a stream through memory);
// "arithmetic efficiency" and "memory efficiency" are the one-thread time over the mean time per thread when
// all run together. On a virtual machine whose cores lower their clock under load, or that shares its cores
// and memory with other work, they stay below 1 and bound any program's parallel efficiency there.

// User time of the process so far, in seconds: on a shared machine less sensitive to the other work than the
// wall clock (waits for a core do not count; contention for memory and caches still does).
double processUserSeconds();

// The one-minute load average of the machine (-1 when it cannot be read).
double loadAverage();

#pragma once

// The OpenMP teams a piece of work opens, as the OpenMP runtime itself shows them. With OMP_DISPLAY_AFFINITY=TRUE
// in the environment the process starts with (the runtime reads it once), each thread of a team writes the
// affinity format on standard error as it joins a team of a new size; the format openMpTeamFormat names the
// team's size.

#include <functional>
#include <string>

// The affinity format to give (OMP_AFFINITY_FORMAT, or omp_set_affinity_format in process).
constexpr const char* openMpTeamFormat = "OpenMP team of %N threads";

// What the process writes on its standard error (file descriptor 2, whatever thread writes) while `work` runs.
std::string standardErrorOf(const std::function<void()>& work);

// The largest team that text in openMpTeamFormat shows; 1 when it shows none.
int largestOpenMpTeam(const std::string& text);

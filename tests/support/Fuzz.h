#pragma once

// Damaged-file loops for the file readers: a deterministic short run in every test build, and a longer one
// on request (QUILLON_FUZZ_ROUNDS=<rounds> in the environment, e.g. 100000 for a night's run). The random
// generator's seed is fixed, so a failing round can be replayed.

#include <random>
#include <string>

// quick, or the rounds QUILLON_FUZZ_ROUNDS asks for when it holds a positive number.
int fuzzRounds(int quick);

// One random damage to a file: flipped bytes, a cut, inserted bytes, a blank or digit written somewhere,
// a repeated slice.
std::string mutateBytes(std::string bytes, std::mt19937& random);

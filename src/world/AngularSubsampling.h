#pragma once

// The angular subsampling of a Monte Carlo tomography: it simulates the scatter of every s-th projection (and
// of the last one), and the merge interpolates between them. The user chooses s in the scatter panel, from 1
// to a tenth of the scan, so that ten angles or more are simulated; until then a default is taken.

class World;

// The largest subsampling offered for a scan of n projections: a tenth of them, and at least 1.
int maximumAngularSubsampling(int n);

// The subsampling taken while the user has chosen none.
constexpr int defaultAngularSubsampling = 10;

// The subsampling a Monte Carlo tomography of the World uses: the one the user chose, as it is (the run
// checks it), else the default kept within 1 ... maximumAngularSubsampling of the World's scan.
int angularSubsampling(const World& world);

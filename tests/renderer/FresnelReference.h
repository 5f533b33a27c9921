#pragma once

// Independent reference of Fresnel diffraction by a straight edge, from the Fresnel integrals.

#include <complex>

namespace fresnel {

// C(w) + i·S(w) = ∫₀ʷ exp(iπt²/2) dt, by composite Simpson quadrature fine enough for |w| up to 60
// (absolute error below 1e-7).
std::complex<double> integral(double w);

// Field at reduced coordinate w = x·√(2/(λz)) at distance z behind a half-plane that lets a unit plane
// wave through for x > 0 and stops it for x < 0, for the paraxial propagator exp(−iπλz f²):
// ((1 − i)/2)·[(C(w) + ½) + i(S(w) + ½)]; it tends to 1 for w → ∞ and to 0 for w → −∞.
std::complex<double> halfPlaneField(double w);

} // namespace fresnel

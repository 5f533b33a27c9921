#include "FresnelReference.h"

#include <cmath>

namespace fresnel {

std::complex<double> integral(double w) {
    const double pi = std::acos(-1.0);
    const auto integrand = [pi](double t) { return std::polar(1.0, pi * t * t / 2.0); };
    // The integrand turns by πt per unit of t; 2e-4 keeps Simpson's error far below the tests' tolerances.
    const int intervals = 2 * static_cast<int>(std::ceil(std::abs(w) / 4e-4)) + 2;
    const double h = w / intervals;
    std::complex<double> sum = integrand(0.0) + integrand(w);
    for (int k = 1; k < intervals; ++k) {
        sum += (k % 2 == 1 ? 4.0 : 2.0) * integrand(k * h);
    }
    return sum * h / 3.0;
}

std::complex<double> halfPlaneField(double w) {
    const std::complex<double> f = integral(w);
    return std::complex<double>(0.5, -0.5) * (f + std::complex<double>(0.5, 0.5));
}

} // namespace fresnel

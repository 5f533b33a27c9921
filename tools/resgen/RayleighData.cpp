// The Rayleigh files of the Monte Carlo engine, "elements/Rayleigh/cs" and "elements/Rayleigh/sf":
// little-endian 32-bit float pairs, element after element (Z = 1 to 100) with the point counts of
// RayleighLayout.h, no header.
//
// - "cs": (E in MeV, coherent cross section in barn/atom) at energies evenly spaced in log(E) from 0.1 keV
//   to 10 MeV: xraylib CS_Rayl up to 800 keV, then its power-law continuation (PhotonCrossSections.cpp).
// - "sf": (abscissa, F(x, Z)) with the atomic form factor from xraylib FF_Rayl (continued as x^-4 where
//   its spline stops being trustworthy, see reliableFormFactorLimit). Convention: the momentum
//   transfer is x = sin(theta/2) / lambda; xraylib takes it in 1/Å, the engine compares it in 1/cm with
//   lambda in cm, and it multiplies the stored abscissa by 1e-6. So the stored abscissa is
//   x(1/cm) * 1e6 = x(1/Å) * 1e8 * 1e6. The first point of each element is x = 0 (F = Z); the others are
//   evenly spaced in log(x) from 0.01/Å (F within 0.2 % of Z) to 1000/Å (beyond the largest momentum
//   transfer of a 10 MeV photon, 806/Å).
// xraylib's Rayleigh tables end at Z = 98; Z = 99 and 100 take the shape of Z = 98, the cross section
// scaled by (Z/98)² and the form factor by Z/98 (their low-energy and forward limits, Z² and Z).

#include "Generators.h"
#include "PhotonCrossSections.h"
#include "RayleighLayout.h"
#include "ResourceFile.h"
#include "XraylibCall.h"

#include <cmath>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

constexpr int kLastTabulatedZ = 98;
constexpr double kLowestEnergyKeV = resgen::kLowestTabulatedKeV;
constexpr double kHighestEnergyKeV = 10000.0;
constexpr double kSmallestMomentumTransfer = 0.01;  // 1/Å
constexpr double kLargestMomentumTransfer = 1000.0; // 1/Å
constexpr double kStoredAbscissaPerInverseAngstrom = 1e8 * 1e6;

// Point i of n evenly spaced in log from first to last.
double logSpaced(double first, double last, int i, int n) {
    return first * std::pow(last / first, static_cast<double>(i) / (n - 1));
}

double coherentBarnPerAtom(int Z, double energyKeV) {
    if (Z > kLastTabulatedZ) {
        const double scale = static_cast<double>(Z) / kLastTabulatedZ;
        return coherentBarnPerAtom(kLastTabulatedZ, energyKeV) * scale * scale;
    }
    return resgen::barnPerAtomFromCm2PerGram(Z, resgen::massAttenuation(Z, energyKeV).coherent);
}

// xraylib's form-factor spline rings at large momentum transfer, where F is a few millionths of Z or
// less: it turns upwards, steepens beyond any atomic shape, and turns negative for some elements. Its
// values are used up to the last point of a fine scan (1/100 of a decade, from 1/Å) before any of these
// happens; beyond, F continues as q^-4, the large-q tail of the K shell's hydrogen-like form factor.
constexpr double kFormFactorScanStep = 0.01; // in log10(q)
constexpr double kTailExponent = -4.0;
constexpr double kSteepestAtomicSlope = -5.0;

double xrlFormFactor(int Z, double momentumTransfer) {
    return xrlCall("FF_Rayl", FF_Rayl, Z, momentumTransfer);
}

double reliableFormFactorLimit(int Z) {
    double lastQ = 1.0;
    double lastF = xrlFormFactor(Z, lastQ);
    for (double exponent = kFormFactorScanStep; std::pow(10.0, exponent) <= kLargestMomentumTransfer;
         exponent += kFormFactorScanStep) {
        const double q = std::pow(10.0, exponent);
        const double f = xrlFormFactor(Z, q);
        if (!(f > 0.0) || f >= lastF || std::log(f / lastF) / std::log(q / lastQ) < kSteepestAtomicSlope) {
            break;
        }
        lastQ = q;
        lastF = f;
    }
    return lastQ;
}

double formFactor(int Z, double momentumTransfer, double reliableLimit) {
    if (momentumTransfer <= reliableLimit) {
        return xrlFormFactor(Z, momentumTransfer);
    }
    return xrlFormFactor(Z, reliableLimit) * std::pow(momentumTransfer / reliableLimit, kTailExponent);
}

// The form factors of element Z on the points of the "sf" file after the first (x = 0).
std::vector<double> formFactors(int Z, const std::vector<double>& momentumTransfers) {
    if (Z > kLastTabulatedZ) {
        std::vector<double> values = formFactors(kLastTabulatedZ, momentumTransfers);
        for (double& value : values) {
            value *= static_cast<double>(Z) / kLastTabulatedZ;
        }
        return values;
    }
    const double limit = reliableFormFactorLimit(Z);
    std::vector<double> values;
    for (const double q : momentumTransfers) {
        values.push_back(formFactor(Z, q, limit));
    }
    return values;
}

std::string crossSectionFile() {
    std::string bytes;
    for (int Z = 1; Z <= rayleigh::kElementCount; ++Z) {
        const int n = rayleigh::kCrossSectionPoints[Z - 1];
        for (int i = 0; i < n; ++i) {
            const double energy = logSpaced(kLowestEnergyKeV, kHighestEnergyKeV, i, n);
            appendFloat32(bytes, static_cast<float>(energy * 1e-3));
            appendFloat32(bytes, static_cast<float>(coherentBarnPerAtom(Z, energy)));
        }
    }
    return bytes;
}

std::string formFactorFile() {
    std::string bytes;
    for (int Z = 1; Z <= rayleigh::kElementCount; ++Z) {
        const int n = rayleigh::kFormFactorPoints[Z - 1];
        std::vector<double> momentumTransfers;
        for (int i = 0; i < n - 1; ++i) {
            momentumTransfers.push_back(logSpaced(kSmallestMomentumTransfer, kLargestMomentumTransfer, i, n - 1));
        }
        const std::vector<double> values = formFactors(Z, momentumTransfers);
        appendFloat32(bytes, 0.0f); // F(0) = Z, the number of electrons
        appendFloat32(bytes, static_cast<float>(Z));
        for (std::size_t i = 0; i < values.size(); ++i) {
            appendFloat32(bytes, static_cast<float>(momentumTransfers[i] * kStoredAbscissaPerInverseAngstrom));
            appendFloat32(bytes, static_cast<float>(values[i]));
        }
    }
    return bytes;
}

} // namespace

void writeRayleighData(const fs::path& resources) {
    const fs::path folder = resources / "elements" / "Rayleigh";
    writeResourceFile(folder / "cs", crossSectionFile());
    writeResourceFile(folder / "sf", formFactorFile());
}

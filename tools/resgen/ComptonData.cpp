// The incoherent scattering function file of the Monte Carlo engine, "elements/Compton/sf": little-endian
// 32-bit float pairs (x, S(x, Z)), element after element (Z = 1 to 100), no header.
//
// x = sin(theta/2) / lambda is the momentum transfer in 1/Å, the variable of xraylib SF_Compt. Every element
// has the same 193 abscissas, 32 per decade evenly spaced in log(x) from 0.001/Å to 1000/Å:
// x_k = 0.001 × 10^(k/32). Below the first, S grows as x² (the engine continues it so); beyond the last it
// is Z for every element (the momentum transfer of a 1 MeV photon stays below 81/Å). The engine checks the
// abscissas when it reads the file.
//
// S(x, Z) is xraylib SF_Compt, the incoherent scattering function of the independent-atom approximation
// (Hubbell et al., J. Phys. Chem. Ref. Data 4 (1975) 471): the Klein–Nishina angular distribution times
// S(x, Z) / Z is the Compton angular distribution with atomic binding. xraylib's tables end at Z = 98;
// Z = 99 and 100 take the shape of Z = 98 scaled by Z/98 (their large-x limit Z).

#include "Generators.h"
#include "ResourceFile.h"
#include "XraylibCall.h"

#include <cmath>
#include <string>

namespace fs = boost::filesystem;

namespace {

constexpr int kElementCount = 100;
constexpr int kLastTabulatedZ = 98;
constexpr int kPoints = 193;
constexpr int kPointsPerDecade = 32;
constexpr double kFirstMomentumTransfer = 1e-3; // 1/Å

double momentumTransfer(int k) {
    return kFirstMomentumTransfer * std::pow(10.0, static_cast<double>(k) / kPointsPerDecade);
}

double scatteringFunction(int Z, double x) {
    if (Z > kLastTabulatedZ) {
        return scatteringFunction(kLastTabulatedZ, x) * static_cast<double>(Z) / kLastTabulatedZ;
    }
    return xrlCall("SF_Compt", SF_Compt, Z, x);
}

} // namespace

void writeComptonData(const fs::path& resources) {
    std::string bytes;
    for (int Z = 1; Z <= kElementCount; ++Z) {
        for (int k = 0; k < kPoints; ++k) {
            const double x = momentumTransfer(k);
            appendFloat32(bytes, static_cast<float>(x));
            appendFloat32(bytes, static_cast<float>(scatteringFunction(Z, x)));
        }
    }
    writeResourceFile(resources / "elements" / "Compton" / "sf", bytes);
}

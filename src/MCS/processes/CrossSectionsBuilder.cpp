/*
 * Tabulates photon cross sections on a logarithmic energy grid, per material and per atom of each
 * element, with the extra angular tables that Rayleigh and Compton scattering need. build computes
 * everything into local vectors, moves them into the members and points h_cs_table at their
 * storage; copy_cs_table_cpu2gpu then clones that host table into d_cs_table. So build must come
 * before the copy, and a new build needs a new copy before the device sees it. The vectors own the
 * host memory, while the device arrays are held only by the pointers in d_cs_table.
 */
#include "MCS/processes/CrossSectionsBuilder.h"

#include "MCS/processes/DeviceTables.h"
#include "MCS/processes/PhotonAtomicData.h"
#include "MCS/processes/PhotonCrossSections.h"
#include "core/ErrorReporting.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace {

// Guards the grid formula: a single bin would divide by zero in nb_bins - 1, and a lowest energy
// of zero or below has no usable logarithm. The comparisons are negated so that NaN limits are
// rejected too.
void checkGrid(const GlobalSimulationParameters& params) {
    if (params.cs_nb_bins < 2) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "The cross-section table needs at least two energies, not " +
                                                         std::to_string(params.cs_nb_bins));
    }
    if (!(params.cs_E_min > 0.0f) || !(params.cs_E_max > params.cs_E_min) || !std::isfinite(params.cs_E_max)) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "The cross-section table needs 0 < lowest energy < highest "
                                                     "energy, not " +
                                                         std::to_string(params.cs_E_min) + " to " +
                                                         std::to_string(params.cs_E_max) + " MeV");
    }
}

// Energies evenly spaced in log(E) from E_min to E_max: the logarithm once, the exponential per bin.
std::vector<float> energyGrid(float E_min, float E_max, unsigned nb_bins) {
    std::vector<float> energies(nb_bins);
    const float logRange = logf(E_max / E_min);
    for (unsigned i = 0; i < nb_bins; ++i) {
        // From 0.001 to 1 MeV with 4 bins, logRange is ln 1000, about 6.908, and the energies come
        // out near 0.001, 0.01, 0.1 and 1. Both ends are grid points, up to float rounding at the
        // top.
        energies[i] = E_min * expf(static_cast<float>(i) / static_cast<float>(nb_bins - 1) * logRange);
    }
    return energies;
}

// The abscissas s = x^2 (1/Å^2) of the cumulative Rayleigh tables.
std::vector<float> rayleighCdfAbscissas() {
    using namespace atomicdata;
    // Entry 0 stays at s = 0, which logarithmic spacing could never reach; the loop therefore
    // starts at 1.
    std::vector<float> s(kRayleighCdfPoints, 0.0f);
    for (unsigned k = 1; k < kRayleighCdfPoints; ++k) {
        // k = 1 gives the first x exactly, and every kRayleighCdfPointsPerDecade further points
        // multiply x by 10 and so s by 100.
        const double x = kRayleighCdfFirstX * std::pow(10.0, static_cast<double>(k - 1) / kRayleighCdfPointsPerDecade);
        s[k] = static_cast<float>(x * x);
    }
    return s;
}

// A(s_k) = the integral of F(sqrt(s), Z)^2 over s from 0 to s_k, by Simpson's rule on 16 panels per interval,
// F from the form-factor file (its lookup takes x in 1/cm: 1e8 per 1/Å).
void rayleighCumulative(const std::vector<float>& sfData, const std::vector<float>& s, unsigned short Z, float* A) {
    const auto squared = [&](double sValue) {
        const double F = Rayleigh_SF_Livermore(sfData.data(), static_cast<float>(std::sqrt(sValue) * 1e8), Z);
        return F * F;
    };
    // Simpson's rule needs an even number of panels.
    constexpr int panels = 16;
    double sum = 0.0;
    A[0] = 0.0f;
    for (std::size_t k = 1; k < s.size(); ++k) {
        const double a = s[k - 1];
        const double h = (s[k] - a) / panels;
        double simpson = squared(a) + squared(s[k]);
        for (int j = 1; j < panels; ++j) {
            // Inner points alternate between weights 4 and 2, and the ends have 1. A constant F of
            // 1 gives 2 + 8 * 4 + 7 * 2 = 48, and 48 * h / 3 = 16 h is the width of the interval,
            // as it should be.
            simpson += (j % 2 ? 4.0 : 2.0) * squared(a + j * h);
        }
        // The running sum stays in double, and only the stored copy is rounded to float, so
        // rounding does not build up along the row.
        sum += simpson * h / 3.0;
        A[k] = static_cast<float>(sum);
    }
}

void printMaterialBlocks(const PhotonCrossSectionTable& table, const float* values) {
    for (unsigned m = 0; m < table.nb_materials; ++m) {
        std::printf("## Material %i\n", static_cast<int>(m));
        for (unsigned i = 0; i < table.nb_bins; ++i) {
            // values holds one row of nb_bins entries per material: with 100 bins, material 2
            // starts at entry 200.
            std::printf("E %e CS %e\n", table.E_bins[i], values[m * table.nb_bins + i]);
        }
        std::printf("\n");
    }
    std::printf("\n");
}

} // namespace

// Covers device arrays still held when the object dies; after free_cs_table_gpu the table has been
// reset and nothing is left to release. The host vectors free themselves.
CrossSectionsBuilder::~CrossSectionsBuilder() {
    releaseDeviceBytesQuietly({d_cs_table.E_bins, d_cs_table.Compton_CS, d_cs_table.Photoelectric_CS,
                               d_cs_table.Rayleigh_CS, d_cs_table.Rayleigh_SF, d_cs_table.Rayleigh_CSPA,
                               d_cs_table.Rayleigh_CDF, d_cs_table.Rayleigh_CDF_s, d_cs_table.Compton_CSPA,
                               d_cs_table.Compton_SF});
}

// The members change only after the last calculation, so an exception from the grid check or a
// data loader leaves the previous tables in use.
void CrossSectionsBuilder::build(const std::string& resourcesDir, MaterialsTable materials,
                                 GlobalSimulationParameters params) {
    checkGrid(params);
    // A null process table counts as all three processes off.
    const bool comptonOn = params.processes && params.processes[COMPTON];
    const bool photoelectricOn = params.processes && params.processes[PHOTOELECTRIC];
    const bool rayleighOn = params.processes && params.processes[RAYLEIGH];
    const unsigned nb = params.cs_nb_bins;

    // Data files are read only for the processes that are on. The tables of a process that is off
    // are either left at zero or empty.
    std::vector<float> csData, sfData, comptonSfData;
    if (rayleighOn) {
        csData = load_Rayleigh_CS_data(resourcesDir);
        sfData = load_Rayleigh_SF_data(resourcesDir);
    }
    if (comptonOn) {
        comptonSfData = load_Compton_SF_data(resourcesDir);
    }

    std::vector<float> grid = energyGrid(params.cs_E_min, params.cs_E_max, nb);
    std::vector<float> comptonValues(std::size_t(materials.nb_materials) * nb, 0.0f);
    std::vector<float> photoelectricValues(comptonValues.size(), 0.0f);
    std::vector<float> rayleighValues(comptonValues.size(), 0.0f);
    // Element tables are indexed by Z itself, one row per slot, so a lookup needs no search. Rows
    // of elements that no material contains stay zero.
    std::vector<float> formFactors(std::size_t(atomicdata::kElementSlots) * nb, 0.0f);
    std::vector<float> perAtom(formFactors.size(), 0.0f);
    std::vector<float> comptonPerAtom(formFactors.size(), 0.0f);
    std::vector<float> cdfAbscissas = rayleighOn ? rayleighCdfAbscissas() : std::vector<float>();
    std::vector<float> cumulative(rayleighOn ? std::size_t(atomicdata::kElementSlots) * atomicdata::kRayleighCdfPoints : 0,
                                  0.0f);
    // An element shared by several materials is computed once, as its values per atom do not
    // depend on the mixture.
    std::vector<bool> elementDone(atomicdata::kElementSlots, false);

    for (unsigned m = 0; m < materials.nb_materials; ++m) {
        const auto material = static_cast<unsigned short>(m);
        for (unsigned i = 0; i < nb; ++i) {
            const float E = grid[i];
            const std::size_t k = std::size_t(m) * nb + i;
            if (comptonOn) {
                comptonValues[k] = Compton_CS_standard(materials, material, E);
            }
            if (photoelectricOn) {
                photoelectricValues[k] = Photoelec_CS_standard(materials, material, E);
            }
            if (rayleighOn) {
                rayleighValues[k] = Rayleigh_CS_Livermore(materials, csData.data(), material, E);
            }
        }
        // Per element, the cross sections per atom: the interactions choose their element by weighting them
        // with the atom densities of the material the photon is in (one element has different densities in
        // different materials).
        const unsigned first = materials.index[m];
        // mixture is one flat list for all materials: a first index of 2 with 3 elements reads
        // entries 2, 3 and 4.
        for (unsigned e = first; e < first + materials.nb_elements[m]; ++e) {
            const unsigned short Z = materials.mixture[e];
            if (elementDone[Z]) {
                continue;
            }
            elementDone[Z] = true;
            if (rayleighOn) {
                // Stands outside the energy loop because the cumulative integral depends on Z and
                // s, not on the photon energy.
                rayleighCumulative(sfData, cdfAbscissas, Z, &cumulative[std::size_t(Z) * atomicdata::kRayleighCdfPoints]);
            }
            for (unsigned i = 0; i < nb; ++i) {
                const std::size_t k = std::size_t(Z) * nb + i;
                if (comptonOn) {
                    comptonPerAtom[k] = Compton_CSPA_standard(grid[i], Z);
                }
                if (rayleighOn) {
                    formFactors[k] = Rayleigh_SF_Livermore(sfData.data(), grid[i], Z);
                    perAtom[k] = Rayleigh_CSPA_Livermore(csData.data(), grid[i], Z);
                }
            }
        }
    }

    // The incoherent scattering function of every element, one row per Z (row 0 zeros), S values only.
    std::vector<float> scatteringFunctions;
    if (comptonOn) {
        scatteringFunctions.assign(std::size_t(atomicdata::kElementSlots) * atomicdata::kComptonSfPoints, 0.0f);
        for (std::size_t j = 0; j < comptonSfData.size() / 2; ++j) {
            // The loaded data are pairs, of which the second value is kept. The pair j = 0 lands
            // at kComptonSfPoints, the start of row 1, so the rows can be indexed by Z directly.
            scatteringFunctions[atomicdata::kComptonSfPoints + j] = comptonSfData[2 * j + 1];
        }
    }

    energies = std::move(grid);
    compton = std::move(comptonValues);
    photoelectric = std::move(photoelectricValues);
    rayleigh = std::move(rayleighValues);
    rayleighFormFactors = std::move(formFactors);
    rayleighPerAtom = std::move(perAtom);
    rayleighCdf = std::move(cumulative);
    rayleighCdfS = std::move(cdfAbscissas);
    comptonPerAtomValues = std::move(comptonPerAtom);
    comptonScatteringFunctions = std::move(scatteringFunctions);
    // The pointers are taken after the moves, since each move replaces the member's storage.
    // Copies of h_cs_table made before this build point to freed memory from here on.
    h_cs_table.E_bins = energies.data();
    h_cs_table.Compton_CS = compton.data();
    h_cs_table.Photoelectric_CS = photoelectric.data();
    h_cs_table.Rayleigh_CS = rayleigh.data();
    h_cs_table.Rayleigh_SF = rayleighFormFactors.data();
    h_cs_table.Rayleigh_CSPA = rayleighPerAtom.data();
    // data() of an empty vector need not be null, so null is set explicitly to mark a table that
    // was not built.
    h_cs_table.Rayleigh_CDF = rayleighCdf.empty() ? nullptr : rayleighCdf.data();
    h_cs_table.Rayleigh_CDF_s = rayleighCdfS.empty() ? nullptr : rayleighCdfS.data();
    h_cs_table.Compton_CSPA = comptonPerAtomValues.data();
    h_cs_table.Compton_SF = comptonScatteringFunctions.empty() ? nullptr : comptonScatteringFunctions.data();
    h_cs_table.E_min = params.cs_E_min;
    h_cs_table.E_max = params.cs_E_max;
    // The same logarithm as in energyGrid, so bin = ln(E / E_min) / log_E_ratio * (nb_bins - 1)
    // inverts the grid. For 0.001 to 1 MeV and 4 bins, E = 0.01 gives 2.303 / 6.908 * 3 = 1.
    h_cs_table.log_E_ratio = logf(params.cs_E_max / params.cs_E_min);
    h_cs_table.nb_bins = nb;
    h_cs_table.nb_materials = materials.nb_materials;
}

void CrossSectionsBuilder::copy_cs_table_cpu2gpu() {
    // build accepts no fewer than two bins, so zero means that it has not completed yet.
    if (h_cs_table.nb_bins == 0) {
        THROW_WITH_STACKTRACE(std::runtime_error, "Copy CS table to gpu, table size is set to zero?!");
    }
    // Releases an earlier copy first, as its pointers are about to be overwritten. Each new
    // pointer is stored as soon as it exists, so if a later copy throws, the destructor can still
    // release the ones already made.
    free_cs_table_gpu();
    d_cs_table.E_min = h_cs_table.E_min;
    d_cs_table.E_max = h_cs_table.E_max;
    d_cs_table.log_E_ratio = h_cs_table.log_E_ratio;
    d_cs_table.nb_bins = h_cs_table.nb_bins;
    d_cs_table.nb_materials = h_cs_table.nb_materials;
    d_cs_table.E_bins = copyArrayToDevice(energies.data(), energies.size());
    d_cs_table.Compton_CS = copyArrayToDevice(compton.data(), compton.size());
    d_cs_table.Photoelectric_CS = copyArrayToDevice(photoelectric.data(), photoelectric.size());
    d_cs_table.Rayleigh_CS = copyArrayToDevice(rayleigh.data(), rayleigh.size());
    d_cs_table.Rayleigh_SF = copyArrayToDevice(rayleighFormFactors.data(), rayleighFormFactors.size());
    d_cs_table.Rayleigh_CSPA = copyArrayToDevice(rayleighPerAtom.data(), rayleighPerAtom.size());
    d_cs_table.Rayleigh_CDF = copyArrayToDevice(rayleighCdf.data(), rayleighCdf.size());
    d_cs_table.Rayleigh_CDF_s = copyArrayToDevice(rayleighCdfS.data(), rayleighCdfS.size());
    d_cs_table.Compton_CSPA = copyArrayToDevice(comptonPerAtomValues.data(), comptonPerAtomValues.size());
    d_cs_table.Compton_SF = copyArrayToDevice(comptonScatteringFunctions.data(), comptonScatteringFunctions.size());
}

void CrossSectionsBuilder::free_cs_table_gpu() {
    releaseDeviceArray(d_cs_table.E_bins);
    releaseDeviceArray(d_cs_table.Compton_CS);
    releaseDeviceArray(d_cs_table.Photoelectric_CS);
    releaseDeviceArray(d_cs_table.Rayleigh_CS);
    releaseDeviceArray(d_cs_table.Rayleigh_SF);
    releaseDeviceArray(d_cs_table.Rayleigh_CSPA);
    releaseDeviceArray(d_cs_table.Rayleigh_CDF);
    releaseDeviceArray(d_cs_table.Rayleigh_CDF_s);
    releaseDeviceArray(d_cs_table.Compton_CSPA);
    releaseDeviceArray(d_cs_table.Compton_SF);
    // Clears the sizes along with the pointers. The host table is untouched, so it can be copied
    // again without another build.
    d_cs_table = PhotonCrossSectionTable{};
}

// Prints the host table, so it needs build but no device copy; before build there are no bins and
// only headings appear.
void CrossSectionsBuilder::print() const {
    const PhotonCrossSectionTable& table = h_cs_table;
    std::printf("::::::::::::::::::::::::::::::::::::::::::::\n");
    std::printf("::::::::::::::::: Gamma ::::::::::::::::::::\n");
    std::printf("::::::::::::::::::::::::::::::::::::::::::::\n\n");
    std::printf("==== Compton Standard CS ====\n\n");
    printMaterialBlocks(table, table.Compton_CS);
    std::printf("==== Photoelectric Standard CS ====\n");
    printMaterialBlocks(table, table.Photoelectric_CS);
    std::printf("==== Rayleigh Livermore CS ====\n");
    printMaterialBlocks(table, table.Rayleigh_CS);
    std::printf("==== Rayleigh Livermore SF ====\n");
    // Goes through every element slot, so elements absent from the materials are listed with
    // zeros.
    for (unsigned Z = 0; Z < atomicdata::kElementSlots; ++Z) {
        std::printf("## Z %i\n", static_cast<int>(Z));
        for (unsigned i = 0; i < table.nb_bins; ++i) {
            const std::size_t k = std::size_t(Z) * table.nb_bins + i;
            std::printf("E %e SF %e CS %e\n", table.E_bins[i], table.Rayleigh_SF[k], table.Rayleigh_CSPA[k]);
        }
        std::printf("\n");
    }
    std::printf("\n");
}

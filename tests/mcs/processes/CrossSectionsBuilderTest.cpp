// The cross-section table of a simulation: grid, lookups, totals against the World's attenuation, the
// per-element Rayleigh rows, the table text and the refused grids.

#include "McsMaterials.h"

#include "MCS/processes/CrossSectionsBuilder.h"
#include "MCS/processes/PhotonCrossSections.h"
#include "world/CompositeMaterial.h"

#include "support/TempDir.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>

namespace fs = boost::filesystem;

namespace {

// Builds cross-section tables for a few real materials and compares them with values obtained
// another way: the World's attenuation, the per-atom functions, or sums redone from the materials
// table. A test registers its materials, switches Compton, photoelectric and Rayleigh on or off by
// three flags in that order, calls build() and reads h_cs_table. The tables are flat: a material's
// value is at material x bins + bin, an element's at atomic number x bins + bin. Energies are in
// MeV and coefficients per mm.
struct Processes {
    bool on[3];
};

// The parameters only point at the flags, so the Processes object must outlive every use of the
// result. Taking it by non-const reference keeps a temporary from being passed.
GlobalSimulationParameters tableParameters(Processes& processes, unsigned bins = 1000, float E_min = 0.01f,
                                           float E_max = 1.0f) {
    GlobalSimulationParameters params;
    params.processes = processes.on;
    params.cs_nb_bins = bins;
    params.cs_E_min = E_min;
    params.cs_E_max = E_max;
    return params;
}

// One bin index serves all three lookups because the tables share the energy grid. A process that
// is switched off adds zero.
float totalPerMm(const PhotonCrossSectionTable& t, unsigned m, float E) {
    const unsigned i = get_CS_bin(t, E);
    return get_CS_from_table(t.E_bins, t.Compton_CS, E, i, m, t.nb_bins) +
           get_CS_from_table(t.E_bins, t.Photoelectric_CS, E, i, m, t.nb_bins) +
           get_CS_from_table(t.E_bins, t.Rayleigh_CS, E, i, m, t.nb_bins);
}

// Wavelength in metres as hc / E, with the energy turned from MeV into joules: 0.06 MeV is
// 9.61e-15 J and gives about 2.07e-11 m.
double wavelengthOfMeV(double energyMeV) {
    return 1.9864456832693028e-25 / (energyMeV * 1e6 * 1.60217657e-19);
}

} // namespace

TEST(CrossSectionsBuilder, TotalAttenuationMatchesTheWorldMaterials) {
    // Different models (Sandia fit, Compton fit, tabulated Rayleigh against the element tables): 3 %.
    MaterialsBuilder materials;
    buildMaterials(materials, {{"H2O", 1000.0f}, {"Al", 2699.0f}});
    Processes all{{true, true, true}};
    CrossSectionsBuilder builder;
    builder.build(QUILLON_RESOURCES_DIR, materials.h_materials, tableParameters(all));
    const char* formulas[] = {"H2O", "Al"};
    const double densities[] = {1000.0, 2699.0};
    for (unsigned m = 0; m < 2; ++m) {
        for (const float energyKeV : {30.0f, 60.0f, 100.0f}) {
            // getMu is per unit mass, so the density in kg/m3 makes it a coefficient per metre,
            // and the division by 1000 makes that per mm, the unit of the table.
            const double reference =
                formulaMaterial(formulas[m])->getMu(wavelengthOfMeV(energyKeV * 1e-3)) * densities[m] / 1000.0;
            EXPECT_NEAR(totalPerMm(builder.h_cs_table, m, energyKeV * 1e-3f), reference, 0.03 * reference)
                << formulas[m] << " at " << energyKeV << " keV";
        }
    }
}

TEST(CrossSectionsBuilder, GridAndLookupAtTheGridEnergiesAndTheEnds) {
    MaterialsBuilder materials;
    buildMaterials(materials, {{"H2O", 1000.0f}});
    Processes comptonOnly{{true, false, false}};
    CrossSectionsBuilder builder;
    builder.build(QUILLON_RESOURCES_DIR, materials.h_materials, tableParameters(comptonOnly, 100));
    const PhotonCrossSectionTable& t = builder.h_cs_table;
    ASSERT_EQ(t.nb_bins, 100u);
    EXPECT_FLOAT_EQ(t.E_bins[0], 0.01f);
    EXPECT_FLOAT_EQ(t.E_bins[99], 1.0f);
    // Equal ratios between neighbours mean a logarithmic grid: 100 energies over two decades, each
    // 100^(1/99), about 1.048, times the one before.
    EXPECT_FLOAT_EQ(t.E_bins[50] / t.E_bins[49], t.E_bins[1] / t.E_bins[0]);
    // Starts at 1 because a bin is named by the upper end of its interval, and the lookup needs
    // the energy below it too. At a grid energy it must return the stored value exactly, without
    // interpolation rounding.
    for (unsigned i = 1; i < t.nb_bins; ++i) {
        ASSERT_EQ(get_CS_from_table(t.E_bins, t.Compton_CS, t.E_bins[i], i, 0, t.nb_bins), t.Compton_CS[i]) << i;
    }
    // The bin of an energy brackets it; the top energy and anything outside the grid keep to the last and
    // first intervals instead of reading past the tables.
    struct Case {
        float E;
        unsigned bin;
    };
    // For 0.05: ln(5) / ln(1.0476) is about 34.6, so the energy lies between grid points 34
    // (0.0486) and 35 (0.0509), and the bin is 35. Energies beyond the ends are held to bins 1 and
    // 99.
    const Case cases[] = {{0.0101f, 1}, {0.05f, 35}, {0.999f, 99}, {1.0f, 99}, {1.5f, 99}, {0.005f, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(get_CS_bin(t, c.E), c.bin) << c.E;
    }
    EXPECT_LE(t.E_bins[34], 0.05f);
    EXPECT_GE(t.E_bins[35], 0.05f);
    EXPECT_EQ(get_CS_from_table(t.E_bins, t.Compton_CS, 1.0f, get_CS_bin(t, 1.0f), 0, t.nb_bins), t.Compton_CS[99]);
}

// Each process reads only its own files: Compton the incoherent scattering functions, Rayleigh the two
// Rayleigh files, photoelectric none.
TEST(CrossSectionsBuilder, DisabledProcessesLeaveZerosAndTheirFilesUnread) {
    MaterialsBuilder materials;
    buildMaterials(materials, {{"H2O", 1000.0f}});
    // A resource folder with nothing but the Compton file: if this build opened a Rayleigh file,
    // it would throw.
    TempDir comptonOnlyResources;
    fs::create_directories(comptonOnlyResources / "elements" / "Compton");
    fs::copy_file(fs::path(QUILLON_RESOURCES_DIR) / "elements" / "Compton" / "sf",
                  comptonOnlyResources / "elements" / "Compton" / "sf");
    Processes comptonOnly{{true, false, false}};
    CrossSectionsBuilder builder;
    builder.build(comptonOnlyResources.path().string(), materials.h_materials, tableParameters(comptonOnly, 50));
    const PhotonCrossSectionTable& t = builder.h_cs_table;
    for (unsigned i = 0; i < 50; ++i) {
        EXPECT_GT(t.Compton_CS[i], 0.0f);
        EXPECT_EQ(t.Photoelectric_CS[i], 0.0f);
        EXPECT_EQ(t.Rayleigh_CS[i], 0.0f);
    }
    // One row for each atomic number from 0 to 100, 50 bins each.
    for (unsigned k = 0; k < 101 * 50; ++k) {
        ASSERT_EQ(t.Rayleigh_CSPA[k], 0.0f);
        ASSERT_EQ(t.Rayleigh_SF[k], 0.0f);
    }
    // The last point of oxygen's row: at large momentum transfer the incoherent scattering
    // function reaches the number of electrons, 8.
    EXPECT_EQ(t.Compton_SF[8 * atomicdata::kComptonSfPoints + atomicdata::kComptonSfPoints - 1], 8.0f);
    Processes photoelectricOnly{{false, true, false}};
    // The same builder is built again, so this also checks that the scattering functions of the
    // Compton build before it don't linger: the pointer must be null afterwards.
    EXPECT_NO_THROW(builder.build("/no/resources/needed", materials.h_materials, tableParameters(photoelectricOnly, 50)));
    EXPECT_EQ(builder.h_cs_table.Compton_SF, nullptr);
    // The loop variable is a copy because the elements of the list are const and tableParameters
    // takes a non-const reference.
    for (Processes needsFiles : {Processes{{false, false, true}}, Processes{{true, false, false}}}) {
        EXPECT_THROW(builder.build("/no/resources/here", materials.h_materials, tableParameters(needsFiles, 50)),
                     std::runtime_error);
    }
}

// The per-element Compton rows are the cross sections per atom, and each material's Compton coefficient is
// its atom densities times them.
TEST(CrossSectionsBuilder, ComptonRowsPerElementAreCrossSectionsPerAtom) {
    MaterialsBuilder materials;
    buildMaterials(materials, {{"H2O", 1000.0f}, {"SiO2", 2200.0f}});
    Processes comptonOnly{{true, false, false}};
    CrossSectionsBuilder builder;
    builder.build(QUILLON_RESOURCES_DIR, materials.h_materials, tableParameters(comptonOnly, 200));
    const PhotonCrossSectionTable& t = builder.h_cs_table;
    const MaterialsTable& mt = materials.h_materials;
    // The first, an inner and the last of the 200 bins.
    for (const unsigned i : {0u, 57u, 199u}) {
        EXPECT_EQ(t.Compton_CSPA[8 * 200 + i], Compton_CSPA_standard(t.E_bins[i], 8)) << i;
        for (unsigned m = 0; m < mt.nb_materials; ++m) {
            double sum = 0.0;
            // index[m] is where the material's entries start and nb_elements[m] how many there
            // are; mixture gives the atomic number that picks the row. SiO2 comes after the two
            // entries of water, so its own are 2 and 3.
            for (unsigned e = mt.index[m]; e < mt.index[m] + mt.nb_elements[m]; ++e) {
                sum += mt.atom_num_dens[e] * t.Compton_CSPA[mt.mixture[e] * 200 + i];
            }
            // The sum here is in double and the table in float, so they agree only to rounding.
            EXPECT_NEAR(t.Compton_CS[m * 200 + i], sum, 1e-5 * sum) << "material " << m << " bin " << i;
        }
    }
    EXPECT_EQ(t.Compton_CSPA[13 * 200], 0.0f); // no material holds aluminium
}

TEST(CrossSectionsBuilder, RayleighRowsPerElementAreCrossSectionsPerAtomForEveryMaterial) {
    // Oxygen in dense water and in a light oxide: each material's Rayleigh coefficient is its own atom
    // densities times the per-atom rows, whichever material came first.
    MaterialsBuilder materials;
    // The third material is water again at a hundredth of the density. Rows that carried the
    // density of the first material instead of being per atom would put its coefficient off by a
    // factor of 100.
    buildMaterials(materials, {{"H2O", 1000.0f}, {"SiO2", 2200.0f}, {"H2O", 10.0f}});
    Processes rayleighOnly{{false, false, true}};
    CrossSectionsBuilder builder;
    builder.build(QUILLON_RESOURCES_DIR, materials.h_materials, tableParameters(rayleighOnly, 200));
    const PhotonCrossSectionTable& t = builder.h_cs_table;
    const MaterialsTable& mt = materials.h_materials;
    const std::vector<float> cs = load_Rayleigh_CS_data(QUILLON_RESOURCES_DIR);
    for (const unsigned i : {0u, 57u, 199u}) {
        // Equal to the last bit: the row stores what the per-atom function returns for the raw
        // data, unscaled.
        EXPECT_EQ(t.Rayleigh_CSPA[8 * 200 + i], Rayleigh_CSPA_Livermore(cs.data(), t.E_bins[i], 8)) << i;
        for (unsigned m = 0; m < mt.nb_materials; ++m) {
            double sum = 0.0;
            for (unsigned e = mt.index[m]; e < mt.index[m] + mt.nb_elements[m]; ++e) {
                sum += mt.atom_num_dens[e] * t.Rayleigh_CSPA[mt.mixture[e] * 200 + i];
            }
            EXPECT_NEAR(t.Rayleigh_CS[m * 200 + i], sum, 1e-5 * sum) << "material " << m << " bin " << i;
        }
    }
    EXPECT_GT(t.Rayleigh_CSPA[14 * 200], 0.0f); // silicon
    EXPECT_EQ(t.Rayleigh_CSPA[13 * 200], 0.0f); // no material holds aluminium
    EXPECT_EQ(t.Rayleigh_SF[8 * 200], 8.0f);    // the lookup at a grid energy sees F(0) = Z
}

TEST(CrossSectionsBuilder, PrintWritesEveryMaterialAndEveryElementBlock) {
    MaterialsBuilder materials;
    buildMaterials(materials, {{"H2O", 1000.0f}, {"Al", 2699.0f}});
    Processes all{{true, true, true}};
    CrossSectionsBuilder builder;
    // Three bins keep the text short and the line counts below easy to work out.
    builder.build(QUILLON_RESOURCES_DIR, materials.h_materials, tableParameters(all, 3));
    testing::internal::CaptureStdout();
    builder.print();
    const std::string text = testing::internal::GetCapturedStdout();
    // rfind with position 0 can match only at the very start, so this is a test of the prefix.
    EXPECT_EQ(text.rfind("::::::::::::::::::::::::::::::::::::::::::::\n::::::::::::::::: Gamma ::::::::::::::::::::\n"
                         "::::::::::::::::::::::::::::::::::::::::::::\n\n==== Compton Standard CS ====\n\n"
                         "## Material 0\nE 1.000000e-02 CS ",
                         0),
              0u);
    const auto count = [&text](const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
            ++n;
        }
        return n;
    };
    // Two materials under each of the three processes.
    EXPECT_EQ(count("## Material "), 6u);
    EXPECT_EQ(count("## Z "), 101u);
    // Three processes x 2 materials x 3 bins is 18 lines, and 101 elements x 3 bins is 303. An
    // element line holds both the form factor and the cross section, so it counts once.
    EXPECT_EQ(count("\nE "), 2u * 3u * 3u + 101u * 3u);
    EXPECT_NE(text.find("\n\n==== Photoelectric Standard CS ====\n## Material 0\n"), std::string::npos);
    EXPECT_NE(text.find("\n\n==== Rayleigh Livermore CS ====\n## Material 0\n"), std::string::npos);
    EXPECT_NE(text.find("\n\n==== Rayleigh Livermore SF ====\n## Z 0\nE 1.000000e-02 SF 0.000000e+00 CS "
                        "0.000000e+00\n"),
              std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 3), "\n\n\n");
}

TEST(CrossSectionsBuilder, RefusesGridsItCannotBuildAndCopiesWithoutATable) {
    MaterialsBuilder materials;
    buildMaterials(materials, {{"H2O", 1000.0f}});
    Processes all{{true, true, true}};
    struct Case {
        unsigned bins;
        float E_min, E_max;
    };
    // A grid needs at least two energies to form an interval, a lowest energy above zero for its
    // logarithmic spacing, and a highest energy strictly above the lowest. Each row breaks one of
    // these.
    const Case cases[] = {{1, 0.01f, 1.0f}, {0, 0.01f, 1.0f}, {100, 0.0f, 1.0f}, {100, 1.0f, 1.0f}, {100, 0.1f, 0.01f}};
    for (const Case& c : cases) {
        CrossSectionsBuilder builder;
        EXPECT_THROW(
            builder.build(QUILLON_RESOURCES_DIR, materials.h_materials, tableParameters(all, c.bins, c.E_min, c.E_max)),
            std::invalid_argument)
            << c.bins << " bins from " << c.E_min << " to " << c.E_max;
    }
    // Never built, so its table size is zero. The copy must stop at that with an exception, before
    // any work on a device.
    CrossSectionsBuilder empty;
    try {
        empty.copy_cs_table_cpu2gpu();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Copy CS table to gpu, table size is set to zero?!");
    }
}

// The device copies of the materials and cross-section tables hold the host values (skipped without a GPU).

#include "McsMaterials.h"

#include "MCS/processes/CrossSectionsBuilder.h"
#include "MCS/processes/PhotonAtomicData.h"
#include "support/GpuTest.h"

#include <cuda_runtime_api.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

// The count is in elements, and the device array must hold at least that many. A failed copy does
// not stop the test: the vector keeps its initial zeros and still goes to the comparison. T cannot
// be bool, since std::vector<bool> has no usable data().
template <class T> std::vector<T> deviceValues(const T* device, std::size_t count) {
    std::vector<T> values(count);
    EXPECT_EQ(cudaMemcpy(values.data(), device, count * sizeof(T), cudaMemcpyDeviceToHost), cudaSuccess);
    return values;
}

template <class T> void expectSameArray(const T* host, const T* device, std::size_t count, const char* name) {
    EXPECT_EQ(deviceValues(device, count), std::vector<T>(host, host + count)) << name;
}

} // namespace

TEST(TablesGpu, DeviceCopiesHoldTheHostTables) {
    QUILLON_REQUIRE_GPU();
    MaterialsBuilder materials;
    // Water brings two elements and lead one, so the per-element arrays hold 3 entries while the
    // per-material arrays hold 2.
    buildMaterials(materials, {{"H2O", 1000.0f}, {"Pb", 11350.0f}});
    materials.copy_materials_table_cpu2gpu();
    const MaterialsTable& h = materials.h_materials;
    const MaterialsTable& d = materials.d_materials;
    EXPECT_EQ(d.nb_materials, 2u);
    EXPECT_EQ(d.nb_elements_tot, 3u);
    expectSameArray(h.nb_elements, d.nb_elements, 2, "nb_elements");
    expectSameArray(h.index, d.index, 2, "index");
    expectSameArray(h.mixture, d.mixture, 3, "mixture");
    expectSameArray(h.atom_num_dens, d.atom_num_dens, 3, "atom_num_dens");

    // The parameters refer to this local array, so it has to stay alive until the build is done.
    bool processes[3] = {true, true, true};
    GlobalSimulationParameters params;
    params.processes = processes;
    params.cs_nb_bins = 100;
    params.cs_E_min = 0.01f;
    params.cs_E_max = 1.0f;
    CrossSectionsBuilder cs;
    cs.build(QUILLON_RESOURCES_DIR, h, params);
    cs.copy_cs_table_cpu2gpu();
    const PhotonCrossSectionTable& ht = cs.h_cs_table;
    const PhotonCrossSectionTable& dt = cs.d_cs_table;
    EXPECT_EQ(dt.nb_bins, 100u);
    EXPECT_EQ(dt.nb_materials, 2u);
    EXPECT_EQ(dt.E_min, ht.E_min);
    EXPECT_EQ(dt.E_max, ht.E_max);
    expectSameArray(ht.E_bins, dt.E_bins, 100, "E_bins");
    // One value per material and energy bin: 2 × 100 = 200.
    expectSameArray(ht.Compton_CS, dt.Compton_CS, 200, "Compton_CS");
    expectSameArray(ht.Photoelectric_CS, dt.Photoelectric_CS, 200, "Photoelectric_CS");
    expectSameArray(ht.Rayleigh_CS, dt.Rayleigh_CS, 200, "Rayleigh_CS");
    // 101 rows of 100 energy bins give 10100 values; the same 101 multiplies the point counts of
    // the tables below.
    expectSameArray(ht.Rayleigh_SF, dt.Rayleigh_SF, 10100, "Rayleigh_SF");
    expectSameArray(ht.Rayleigh_CSPA, dt.Rayleigh_CSPA, 10100, "Rayleigh_CSPA");
    expectSameArray(ht.Compton_CSPA, dt.Compton_CSPA, 10100, "Compton_CSPA");
    expectSameArray(ht.Rayleigh_CDF, dt.Rayleigh_CDF, 101 * atomicdata::kRayleighCdfPoints, "Rayleigh_CDF");
    expectSameArray(ht.Rayleigh_CDF_s, dt.Rayleigh_CDF_s, atomicdata::kRayleighCdfPoints, "Rayleigh_CDF_s");
    expectSameArray(ht.Compton_SF, dt.Compton_SF, 101 * atomicdata::kComptonSfPoints, "Compton_SF");

    cs.free_cs_table_gpu();
    materials.free_materials_table_gpu();
    // The pointers are read through the builders after both frees, so this shows that freeing also
    // resets them to null and leaves no dangling device address behind.
    EXPECT_EQ(cs.d_cs_table.E_bins, nullptr);
    EXPECT_EQ(materials.d_materials.atom_num_dens, nullptr);
}

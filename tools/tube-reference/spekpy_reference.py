#!/usr/bin/env python3
"""Writes tests/data/tube-reference-spekpy.txt: figures of filtered X-ray tube spectra computed by SpekPy,
the open tube model validated against measurements, which the tube tests compare with our tables.

Run by hand, never by the build or the tests:

    python3 tools/tube-reference/spekpy_reference.py [--venv /tmp/spekpy-venv] [--output FILE]

It creates a throw-away virtual environment (default /tmp/spekpy-venv), installs SpekPy there with pip
and runs itself inside it. SpekPy is not a dependency of the product or of the test run: the tests read
only the text file written here. The fine bins make a run take a few minutes.
"""

import argparse
import os
import subprocess
import sys
import venv

SPEKPY_REQUIREMENT = "spekpy>=2.0,<3"

# (target, kV, anode angle in degrees, filters as (material, mm)). No air, source to point 1 m. Filters
# have the mass thickness that the tests give them: mm at the element density xraylib gives (FILTER_DENSITY).
CASES = [
    ("W", 30, 12, [("Al", 0.5)]),
    ("W", 40, 12, [("Al", 2.5)]),
    ("W", 50, 12, [("Al", 2.5)]),
    ("W", 60, 12, [("Al", 2.5)]),
    ("W", 70, 10, [("Al", 2.5)]),
    ("W", 80, 6, [("Al", 2.5)]),
    ("W", 80, 12, [("Al", 2.5)]),
    ("W", 80, 20, [("Al", 2.5)]),
    ("W", 80, 12, [("Al", 1.0)]),
    ("W", 90, 15, [("Al", 2.5)]),
    ("W", 100, 12, [("Al", 2.5)]),
    ("W", 100, 10, [("Al", 4.0)]),
    ("W", 120, 12, [("Al", 2.5)]),
    ("W", 120, 8, [("Al", 2.5), ("Cu", 0.1)]),
    ("W", 150, 12, [("Al", 2.5)]),
    ("W", 150, 20, [("Al", 2.5)]),
    # Tungsten as industrial CT runs it, behind copper (and once behind aluminium alone), up to 300 kV, the
    # top of the range over which SpekPy was validated against measured spectra.
    ("W", 200, 12, [("Cu", 1.0)]),
    ("W", 200, 12, [("Cu", 2.0)]),
    ("W", 225, 12, [("Cu", 1.0)]),
    ("W", 250, 12, [("Cu", 2.0)]),
    ("W", 250, 12, [("Cu", 3.0)]),
    ("W", 300, 12, [("Cu", 2.0)]),
    ("W", 300, 12, [("Cu", 3.0)]),
    ("W", 300, 12, [("Al", 2.5)]),
    # The same beams across the anode angles the tables hold, from the steep 5° to the flat 30° of
    # industrial tubes.
    ("W", 160, 5, [("Cu", 1.0)]),
    ("W", 160, 20, [("Cu", 2.0)]),
    ("W", 160, 30, [("Cu", 1.0)]),
    ("W", 180, 10, [("Cu", 1.0)]),
    ("W", 225, 5, [("Cu", 2.0)]),
    ("W", 225, 20, [("Cu", 1.0)]),
    ("W", 225, 30, [("Cu", 3.0)]),
    ("W", 250, 25, [("Cu", 2.0)]),
    ("W", 300, 5, [("Cu", 3.0)]),
    ("W", 300, 20, [("Cu", 2.0)]),
    ("W", 300, 30, [("Cu", 2.0)]),
    ("W", 200, 30, [("Al", 2.5)]),
    ("W", 250, 20, [("Al", 2.5)]),
    ("W", 300, 5, [("Al", 2.5)]),
    ("Mo", 25, 12, [("Al", 0.5)]),
    ("Mo", 28, 16, [("Al", 0.5)]),
    ("Mo", 32, 12, [("Al", 0.5)]),
    ("Mo", 37, 12, [("Al", 1.0)]),
    ("Rh", 28, 12, [("Al", 0.5)]),
    ("Rh", 32, 16, [("Rh", 0.025)]),
    ("Rh", 40, 12, [("Al", 1.0)]),
    # Molybdenum and rhodium behind their own element as mammography filters them, and copper behind nickel
    # and aluminium: beams whose K lines decide their quality.
    ("Mo", 28, 12, [("Mo", 0.03)]),
    ("Rh", 30, 12, [("Rh", 0.025)]),
    ("Cu", 40, 12, [("Ni", 0.02)]),
    ("Cu", 40, 12, [("Al", 0.5)]),
]

# g/cm³ of the filter elements as xraylib's ElementDensity gives them (the tests filter with these).
FILTER_DENSITY = {"Al": 2.6989, "Cu": 8.96, "Ni": 8.902, "Mo": 10.22, "Rh": 12.41}

# Bins of 0.01 keV, so that the characteristic lines and the filters' absorption edges sit at their own
# energies rather than where a coarse grid puts them.
BIN_KEV = 0.01

# The tables' grid: bin k holds the photons of [0.5·k − 0.25, 0.5·k + 0.25) keV. Bands and line ratios are
# summed over whole bins of that grid, so that both sides count the same photons.
TABLE_STEP_KEV = 0.5

# Grid energies (keV) of the first and last bin of each anode's K-line band, both included.
K_LINE_BAND = {"W": (55.0, 70.0), "Mo": (17.0, 20.0), "Rh": (20.0, 23.0), "Cu": (8.0, 9.0)}
K_EDGE_KEV = {"W": 69.525, "Mo": 19.9995, "Rh": 23.2199, "Cu": 8.9789}

# Fluence bands (keV of the tables' grid) whose photons per cm² per mAs at 1 m are written.
BAND_WIDTH_KEV = 5.0


def in_venv(venv_dir):
    return os.path.realpath(sys.prefix) == os.path.realpath(venv_dir)


def run_inside_venv(args):
    python = os.path.join(args.venv, "bin", "python")
    if not os.path.exists(python):
        venv.EnvBuilder(with_pip=True, clear=True).create(args.venv)
    subprocess.check_call([python, "-m", "pip", "install", "--quiet", SPEKPY_REQUIREMENT])
    os.execv(python, [python, os.path.abspath(__file__), "--venv", args.venv, "--output", args.output])


def filters_text(filters):
    return "+".join(f"{material}:{mm:g}" for material, mm in filters)


def grid_range(lo_kev, hi_kev):
    """The photon energies that the tables' bins lo_kev … hi_kev (grid energies, both included) hold."""
    half = 0.5 * TABLE_STEP_KEV
    return lo_kev - half, hi_kev + half


def summed(k, photons, lo_kev, hi_kev):
    """Photons of the bins whose centres lie in [lo_kev, hi_kev)."""
    return photons[(k >= lo_kev) & (k < hi_kev)].sum()


def k_lines_to_continuum(spek, target):
    k, total = spek.get_spectrum(flu=True, diff=False)
    _, continuum = spek.get_spectrum(flu=True, diff=False, char=False)
    lo, hi = grid_range(*K_LINE_BAND[target])
    return summed(k, total - continuum, lo, hi) / summed(k, continuum, lo, hi)


def filter_material(spekpy, element):
    """A SpekPy material of the element at the density the tests use."""
    name = f"{element} (xraylib density)"
    if os.path.exists(user_material_path(spekpy, name)):
        spekpy.Spek.remove_matl(name)
    spekpy.Spek.make_matl(matl_name=name, matl_density=FILTER_DENSITY[element],
                          chemical_formula=element)
    return name


def user_material_path(spekpy, name):
    return os.path.join(os.path.dirname(spekpy.__file__), "data", "matl_usr", name + ".comp")


def write_reference(output):
    import spekpy

    with open(output, "w") as out:
        out.write(f"# Filtered X-ray tube spectra computed with SpekPy {spekpy.__version__} (physics model "
                  "and attenuation data at their defaults), no air,\n")
        out.write(f"# bins of {BIN_KEV:g} keV, 1 mAs, 1 m from the focal spot, filters of the mass thickness the "
                  "tests use, written by tools/tube-reference/spekpy_reference.py.\n")
        out.write("# Columns: target kV angle_deg filters mean_keV hvl1_mmAl kerma_uGy fluence_per_cm2 "
                  "k_ratio then photons per cm² in 5 keV bands of the tables' 0.5 keV grid from 0 keV up to "
                  "the voltage\n")
        out.write("# (band i: the grid bins 5·i … 5·i + 4.5 keV, which hold the photons of [5·i − 0.25, "
                  "5·i + 4.75) keV).\n")
        out.write("# k_ratio: characteristic over continuum photons in the grid bins of the anode's K lines "
                  + ", ".join(f"{t} {lo:g}-{hi:g} keV" for t, (lo, hi) in K_LINE_BAND.items())
                  + " (0 below the K edge).\n")
        for target, kv, angle, filters in CASES:
            spek = spekpy.Spek(kvp=kv, th=angle, targ=target, dk=BIN_KEV, z=100, mas=1)
            for material, mm in filters:
                spek.filter(filter_material(spekpy, material), mm)
            k, flu = spek.get_spectrum(flu=True, diff=False)
            bands = []
            lo = 0.0
            while lo < kv:
                bands.append(summed(k, flu, *grid_range(lo, lo + BAND_WIDTH_KEV - TABLE_STEP_KEV)))
                lo += BAND_WIDTH_KEV
            ratio = k_lines_to_continuum(spek, target) if kv > K_EDGE_KEV[target] else 0.0
            fields = [target, f"{kv:g}", f"{angle:g}", filters_text(filters), f"{spek.get_emean():.4f}",
                      f"{spek.get_hvl1():.4f}", f"{spek.get_kerma():.5g}", f"{spek.get_flu():.5g}",
                      f"{ratio:.5g}"] + [f"{b:.5g}" for b in bands]
            out.write(" ".join(fields) + "\n")
            out.flush()


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--venv", default="/tmp/spekpy-venv")
    parser.add_argument("--output",
                        default=os.path.join(here, "..", "..", "tests", "data", "tube-reference-spekpy.txt"))
    args = parser.parse_args()
    args.output = os.path.abspath(args.output)
    if not in_venv(args.venv):
        run_inside_venv(args)
    write_reference(args.output)
    print("wrote", args.output)


if __name__ == "__main__":
    main()

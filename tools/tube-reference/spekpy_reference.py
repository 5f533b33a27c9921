#!/usr/bin/env python3
"""Writes tests/data/tube-reference-spekpy.txt: figures of filtered X-ray tube spectra computed by SpekPy,
the open tube model validated against measurements, which the tube tests compare with our tables.

Run by hand, never by the build or the tests:

    python3 tools/tube-reference/spekpy_reference.py [--venv /tmp/spekpy-venv] [--output FILE]

It creates a throw-away virtual environment (default /tmp/spekpy-venv), installs SpekPy there with pip
and runs itself inside it. SpekPy is not a dependency of the product or of the test run: the tests read
only the text file written here.
"""

import argparse
import os
import subprocess
import sys
import venv

SPEKPY_REQUIREMENT = "spekpy>=2.0,<3"

# (target, kV, anode angle in degrees, filters as (material, mm)). No air, source to point 1 m. No
# molybdenum filter: its K edge (19.9995 keV) falls on a bin centre of the tables' 0.5 keV grid, so a
# comparison behind it would measure where the edge is put rather than the tube.
CASES = [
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
    ("Mo", 25, 12, [("Al", 0.5)]),
    ("Mo", 28, 16, [("Al", 0.5)]),
    ("Mo", 32, 12, [("Al", 0.5)]),
    ("Mo", 37, 12, [("Al", 1.0)]),
    ("Rh", 28, 12, [("Al", 0.5)]),
    ("Rh", 32, 16, [("Rh", 0.025)]),
    ("Rh", 40, 12, [("Al", 1.0)]),
]

# Fluence bands (keV) whose photons per cm² per mAs at 1 m are written.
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


def k_lines_to_continuum(spek, lo_kev, hi_kev):
    k, total = spek.get_spectrum(flu=True, diff=False)
    _, continuum = spek.get_spectrum(flu=True, diff=False, char=False)
    band = (k >= lo_kev) & (k <= hi_kev)
    lines = (total[band] - continuum[band]).sum()
    return lines / continuum[band].sum()


def write_reference(output):
    import spekpy

    with open(output, "w") as out:
        out.write(f"# Filtered X-ray tube spectra computed with SpekPy {spekpy.__version__} (physics model "
                  "and attenuation data at their defaults), no air,\n")
        out.write("# 1 mAs, 1 m from the focal spot, written by tools/tube-reference/spekpy_reference.py.\n")
        out.write("# Columns: target kV angle_deg filters mean_keV hvl1_mmAl kerma_uGy fluence_per_cm2 "
                  "k_ratio_55_70 then photons per cm² in 5 keV bands from 0 keV up to the voltage.\n")
        out.write("# k_ratio_55_70: characteristic over continuum photons between 55 and 70 keV (0 when "
                  "no K line lies there).\n")
        for target, kv, angle, filters in CASES:
            spek = spekpy.Spek(kvp=kv, th=angle, targ=target, dk=0.5, z=100, mas=1)
            for material, mm in filters:
                spek.filter(material, mm)
            k, flu = spek.get_spectrum(flu=True, diff=False)
            bands = []
            lo = 0.0
            while lo < kv:
                sel = (k >= lo) & (k < lo + BAND_WIDTH_KEV)
                bands.append(flu[sel].sum())
                lo += BAND_WIDTH_KEV
            ratio = k_lines_to_continuum(spek, 55.0, 70.0) if target == "W" and kv > 69.5 else 0.0
            fields = [target, f"{kv:g}", f"{angle:g}", filters_text(filters), f"{spek.get_emean():.4f}",
                      f"{spek.get_hvl1():.4f}", f"{spek.get_kerma():.5g}", f"{spek.get_flu():.5g}",
                      f"{ratio:.5g}"] + [f"{b:.5g}" for b in bands]
            out.write(" ".join(fields) + "\n")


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

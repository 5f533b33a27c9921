#!/usr/bin/python3
"""The imaging model's figures of the manual (docs/imaging-model.md, docs/projects.md), from QuillonCmd's runs.

Usage: /usr/bin/python3 bench/imaging-figures.py <QuillonCmd> [figure ...]

Each figure is a run of QuillonCmd on a copy of the bundled example changed as the figure says, in a temporary
folder removed at the end; the script reads the images and spectrum tables the runs write and prints the figures.
Figures: files, scintillator, geometry, components, blur, reach (default: all). It needs Debian's python3-numpy,
python3-tifffile and, for "scintillator", python3-xraylib (the Debian python3 is /usr/bin/python3).

  files         the example's TIFF resolution and its spectrum tables' flux, electrons and counts per pixel
  scintillator  the detected over filtered photons of the example's 600 µm CsI against xraylib's cross sections
  geometry      where a 2 mm copper cylinder at (0, 2, 3) mm casts its shadow at 0°, 90°, 180° and 270°
  components    −ln T through copper and aluminium plates at 4, 8 and 24 spectrum components against 256
  blur          a tungsten plate's edge through the detector blur models 1, 2 and 3 (64 × 64 pixels)
  reach         the detector blur's reach, as a run logs it, for Lorentzians of FWHM 1, 1.5, 2 and 3 pixels
"""

import copy
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

import numpy as np
import tifffile

ROOT = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
EXAMPLE = os.path.join(ROOT, "examples", "cylinder-insert", "cylinder-insert.quil")
MM = 1e-3


def example():
    with open(EXAMPLE) as f:
        return json.load(f)


def component(name, material, density, scale, translation, mesh="cube_1mm.stl"):
    return {
        "name": name,
        "objectSample": {
            "color": [0.5, 0.5, 0.5, 1],
            "density": density,
            "filenames": [mesh],
            "material": material,
            "rotation": [0, 0, 0],
            "scale": list(scale),
            "translation": list(translation),
        },
        "sampleComponentType": 3,
        "sampleSubComponents": [],
    }


def quiet(project):
    """Noise, focal spot and phase off; one reference and one dark image."""
    project["disableNoise"] = True
    project["disablePhaseSim"] = True
    project["source"]["dim_x"] = 0
    project["source"]["dim_y"] = 0
    project["Nrefs"] = 1
    project["Ndarks"] = 1
    return project


class Runs:
    def __init__(self, quillon_cmd):
        self.quillon_cmd = quillon_cmd
        self.folder = tempfile.mkdtemp(prefix="imaging-figures-")
        self.count = 0

    def run(self, project, *options, data=()):
        """Runs the project in a folder of its own, with the (name, text) files of `data` in its data folder, where
        a run looks for an MTF file first; returns the folder and the run's log."""
        self.count += 1
        folder = os.path.join(self.folder, "run%03d" % self.count)
        os.makedirs(os.path.join(folder, "data"))
        for name, text in data:
            with open(os.path.join(folder, "data", name), "w") as f:
                f.write(text)
        path = os.path.join(folder, "p.quil")
        with open(path, "w") as f:
            json.dump(project, f)
        # Run in the project's folder: a relative --spectrumPrefix starts in the working directory.
        done = subprocess.run([self.quillon_cmd, path, "--Nthreads", "4", *options], cwd=folder, capture_output=True,
                              text=True)
        if done.returncode != 0:
            sys.exit("QuillonCmd failed (%d) on %s:\n%s" % (done.returncode, path, done.stdout[-3000:]))
        return folder, done.stdout

    def transmissions(self, project, data=()):
        """(proj − dark) / (ref − dark) of every projection, rows first."""
        folder, _ = self.run(project, data=data)
        images = os.path.join(folder, "projections")
        read = lambda name: tifffile.imread(os.path.join(images, name)).astype(np.float64)
        dark = read("dark_0000.tif")
        open_beam = read("ref_0000.tif") - dark
        return [(read("proj_%04d.tif" % i) - dark) / open_beam for i in range(project["n"])]

    def close(self):
        shutil.rmtree(self.folder)


def files(runs):
    project = example()
    folder, _ = runs.run(project)
    with tifffile.TiffFile(os.path.join(folder, "projections", "proj_0000.tif")) as tiff:
        page = tiff.pages[0]
        numerator, denominator = page.tags["XResolution"].value
        unit = {2: "inch", 3: "cm"}.get(page.tags["ResolutionUnit"].value, "?")
        print("TIFF: %s, compression %s, %.2f pixels per %s" % (page.dtype, page.compression.name,
                                                                  numerator / denominator, unit))
    folder, _ = runs.run(project, "--info", "--spectrumPrefix", "tables/example")
    full = np.loadtxt(os.path.join(folder, "tables", "example_full.dat"), comments="#")
    parts = np.loadtxt(os.path.join(folder, "tables", "example_components.dat"), comments="#")
    pixel = project["screen"]["pixelSize_X"] * project["screen"]["pixelSize_Y"]
    optical = full[:, 3].sum() * pixel * project["exposureTime"]
    electrons = parts[:, 6].sum()
    counts = parts[:, 7].sum()
    print("Spectrum tables: %.4g optical photons a pixel in %.2g s (full table), %.4g electrons (components, %.4f of "
          "them), %.0f counts (%.4f a electron)" % (optical, project["exposureTime"], electrons, electrons / optical,
                                                     counts, counts / electrons))


def scintillator(runs):
    import xraylib

    project = example()
    folder, _ = runs.run(project, "--info", "--spectrumPrefix", "tables/example")
    full = np.loadtxt(os.path.join(folder, "tables", "example_full.dat"), comments="#")
    scint = project["scintillator"]
    energy = full[:, 0] / 1000.0
    used = (full[:, 2] > 0) & (energy >= 10.0) & (energy <= 80.0)
    e = energy[used]
    absorbed = full[used, 3] / full[used, 2] / (scint["gain"] * e)
    mass = scint["density"] / 1000.0 * project["thickness"] * 100.0  # g/cm²
    total = 1 - np.exp(-np.array([xraylib.CS_Total_CP(scint["formula"], x) for x in e]) * mass)
    photo = 1 - np.exp(-np.array([xraylib.CS_Photo_CP(scint["formula"], x) for x in e]) * mass)
    above = total / photo - 1
    below_edge = e < 33.17
    weights = full[used, 2] * e  # the filtered spectrum weighted by energy
    print("Scintillator (%s, %.0f µm): absorbed fraction within %.3f %% of 1 − exp(−μ_total ρ t) from 10 to 80 keV; "
          "above photoabsorption alone by up to %.2f %% (at %.1f keV), %.2f %% just below the K edge (%.2f keV), "
          "%.2f %% over the spectrum weighted by energy"
          % (scint["formula"], project["thickness"] * 1e6, 100 * np.abs(absorbed / total - 1).max(),
             100 * above.max(), e[above.argmax()], 100 * above[below_edge][-1], e[below_edge][-1],
             100 * ((weights * total).sum() / (weights * photo).sum() - 1)))


def centroid(shadow):
    rows, columns = np.indices(shadow.shape)
    return (columns * shadow).sum() / shadow.sum(), (rows * shadow).sum() / shadow.sum()


def geometry(runs):
    project = quiet(example())
    project["mtf"] = {"filename": "", "model": 0, "param": [0.0]}
    project["n"] = 4
    project["angleRange"] = 360
    project["startingAngle"] = 0
    project["sampleComponents"] = [component("Copper cylinder", "Cu", 8960, (2 * MM, 2 * MM, 2 * MM),
                                             (0, 2 * MM, 3 * MM), mesh="cylinder_1mm.stl")]
    for i, t in enumerate(runs.transmissions(project)):
        column, row = centroid(1 - t)
        extent = np.count_nonzero((1 - t) > 0.5)
        print("Geometry: the copper cylinder's shadow at %3d°: column %.2f, row %.2f (%d pixels under T = 0.5)"
              % (90 * i, column, row, extent))


def centre_line_integral(runs, project):
    t = runs.transmissions(project)[0]
    h, w = t.shape
    return -math.log(t[h // 2 - 2:h // 2 + 2, w // 2 - 2:w // 2 + 2].mean())


def components(runs):
    plates = [("Cu", 8960, 1 * MM), ("Cu", 8960, 2 * MM), ("Al", 2700, 5 * MM), ("Al", 2700, 20 * MM)]
    for material, density, thickness in plates:
        project = quiet(example())
        project["mtf"] = {"filename": "", "model": 0, "param": [0.0]}
        project["n"] = 2
        project["sampleComponents"] = [component("Plate", material, density, (30 * MM, 30 * MM, thickness),
                                                 (0, 0, 0))]
        integrals = {}
        for bands in (4, 8, 24, 256):
            project["components"] = bands
            integrals[bands] = centre_line_integral(runs, project)
        print("Components: %g mm %s, −ln T %.4f at 256 components; above it by %s" % (
            thickness / MM, material, integrals[256],
            ", ".join("%.2f %% at %d" % (100 * (integrals[b] / integrals[256] - 1), b) for b in (4, 8, 24))))


def edge_profile(runs, mtf, files=()):
    """A 2 mm tungsten plate over the left half of a 64 × 64 detector, its edge between columns 31 and 32: the
    transmission's mean over the middle rows, scaled from 0 under the plate to 1 in the open beam."""
    project = quiet(example())
    project["width"] = 64
    project["height"] = 64
    project["n"] = 2
    project["mtf"] = mtf
    project["sampleComponents"] = [component("Tungsten plate", "W", 19300, (20 * MM, 20 * MM, 2 * MM),
                                             (-10 * MM, 0, 0))]
    t = runs.transmissions(project, data=files)[0]
    profile = t[16:48, :].mean(axis=0)
    low, high = profile[:8].mean(), profile[-8:].mean()
    return t, (profile - low) / (high - low)


def fwhm(line):
    peak = line.argmax()
    half = line[peak] / 2
    left = peak
    while line[left] > half:
        left -= 1
    right = peak
    while line[right] > half:
        right += 1
    # Linear interpolation of the half-maximum crossings on either side.
    x_left = left + (half - line[left]) / (line[left + 1] - line[left])
    x_right = right - 1 + (line[right - 1] - half) / (line[right - 1] - line[right])
    return x_right - x_left


def blur(runs):
    width = 3.0
    gaussian_image, gaussian = edge_profile(runs, {"filename": "", "model": 1, "param": [width]})
    print("Blur model 1 (Gaussian, FWHM %g pixels): the edge's line spread has a FWHM of %.2f pixels"
          % (width, fwhm(np.diff(gaussian))))
    _, lorentzian = edge_profile(runs, {"filename": "", "model": 2, "param": [width]})
    k = 2 * math.log(2) / width  # a two-sided exponential (k/2)·exp(−k|x|) of FWHM `width`
    print("Blur model 2 (Lorentzian MTF, FWHM %g pixels): the edge at 0.5, 1.5, 2.5 pixels into the open beam %s, "
          "a two-sided exponential's %s" % (
              width, ", ".join("%.4f" % lorentzian[32 + i] for i in range(3)),
              ", ".join("%.4f" % (1 - 0.5 * math.exp(-k * (i + 0.5))) for i in range(3))))
    # Model 1's Gaussian as a measured MTF in cycles per pixel, 0 to 0.75 in steps of 0.005.
    lines = ["%.3f;%.9g" % (f, math.exp(-(math.pi * f * width) ** 2 / (4 * math.log(2))))
             for f in np.arange(0, 0.7501, 0.005)]
    measured_image, _ = edge_profile(runs, {"filename": "gaussian.csv", "model": 3, "param": [width]},
                                     files=[("gaussian.csv", "\n".join(lines) + "\n")])
    print("Blur model 3 with model 1's Gaussian as a file in cycles per pixel: within %.2g of model 1's image in "
          "transmission" % np.abs(measured_image - gaussian_image).max())


def reach(runs):
    for width in (1.0, 1.5, 2.0, 3.0):
        project = quiet(example())
        project["n"] = 2
        project["mtf"] = {"filename": "", "model": 2, "param": [width]}
        _, log = runs.run(project)
        said = re.search(r"the detector blur (\d+)", log)
        print("Reach of a Lorentzian of FWHM %g pixels: %s pixels" % (width, said.group(1) if said else "not said"))


FIGURES = {"files": files, "scintillator": scintillator, "geometry": geometry, "components": components,
           "blur": blur, "reach": reach}


def main():
    if len(sys.argv) < 2 or any(name not in FIGURES for name in sys.argv[2:]):
        sys.exit(__doc__)
    runs = Runs(os.path.realpath(sys.argv[1]))
    try:
        for name in sys.argv[2:] or FIGURES:
            FIGURES[name](runs)
    finally:
        runs.close()


if __name__ == "__main__":
    main()

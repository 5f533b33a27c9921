#!/usr/bin/env python3
"""Side-by-side anchor for bench_reconstruction (run by hand; never a dependency of the product or of CI).

Reconstructs the same scan as bench_reconstruction -- 360 cone-beam projections of 256 x 256 pixels of
50 um, source 1 m from the axis and 1.1 m from the detector, the shadow of a sphere of radius 2 mm and
mu = 50 1/m -- into a 256^3 grid of the pixel size at the axis with RTK's CPU FDK (weighting, ramp filter,
voxel-driven backprojection), on one thread and on all threads, and prints the wall time of each.

The projections are made here as line integrals in memory: the timing covers the FDK filter only, no file
reading and no logarithm (bench_reconstruction's preprocessing does both and is timed apart).

Set-up (a virtual environment, nothing installed system-wide):
    python3 -m venv /tmp/rtk-venv && /tmp/rtk-venv/bin/pip install itk-rtk numpy
    /tmp/rtk-venv/bin/python bench/peer_fdk_rtk.py
"""

import os
import time

import itk
import numpy as np
from itk import RTK as rtk

SIDE = int(os.environ.get("PEER_SIDE", 256))
PROJECTIONS = int(os.environ.get("PEER_PROJECTIONS", 360))
PIXEL_MM = 0.05
SID_MM = 1000.0
SDD_MM = 1100.0
RADIUS_MM = 2.0
MU_PER_MM = 0.05


def line_integrals():
    magnification = SDD_MM / SID_MM
    centre = (SIDE - 1) / 2.0
    x = (np.arange(SIDE) - centre) * PIXEL_MM / magnification
    r2 = x[None, :] ** 2 + x[:, None] ** 2
    chord = np.where(r2 < RADIUS_MM**2, 2.0 * np.sqrt(np.maximum(RADIUS_MM**2 - r2, 0.0)), 0.0)
    shadow = (MU_PER_MM * chord).astype(np.float32)
    stack = np.repeat(shadow[None, :, :], PROJECTIONS, axis=0)
    image = itk.image_from_array(stack)
    image.SetSpacing([PIXEL_MM, PIXEL_MM, 1.0])
    image.SetOrigin([-centre * PIXEL_MM, -centre * PIXEL_MM, 0.0])
    return image


def geometry():
    g = rtk.ThreeDCircularProjectionGeometry.New()
    for i in range(PROJECTIONS):
        g.AddProjection(SID_MM, SDD_MM, i * 360.0 / PROJECTIONS, 0.0, 0.0)
    return g


def volume_source():
    voxel = PIXEL_MM * SID_MM / SDD_MM
    centre = (SIDE - 1) / 2.0
    source = rtk.ConstantImageSource[itk.Image[itk.F, 3]].New()
    source.SetOrigin([-centre * voxel] * 3)
    source.SetSpacing([voxel] * 3)
    source.SetSize([SIDE] * 3)
    source.SetConstant(0.0)
    return source


def run(threads, projections, g):
    itk.MultiThreaderBase.SetGlobalDefaultNumberOfThreads(threads)
    source = volume_source()
    fdk = rtk.FDKConeBeamReconstructionFilter[itk.Image[itk.F, 3]].New()
    fdk.SetInput(0, source.GetOutput())
    fdk.SetInput(1, projections)
    fdk.SetGeometry(g)
    start = time.perf_counter()
    fdk.Update()
    seconds = time.perf_counter() - start
    output = fdk.GetOutput()
    volume = itk.GetArrayFromImage(output)
    centre_value = float(volume[SIDE // 2, SIDE // 2, SIDE // 2]) * 1000.0  # 1/m
    updates = SIDE**3 * PROJECTIONS / seconds
    print(f"RTK FDK, {SIDE}^3 from {PROJECTIONS} x {SIDE}^2, {threads} threads: {seconds * 1000:.0f} ms, "
          f"{updates:.3g} voxel updates/s, centre {centre_value:.2f} 1/m (true 50)")


def main():
    projections = line_integrals()
    g = geometry()
    for threads in (1, os.cpu_count()):
        run(threads, projections, g)


if __name__ == "__main__":
    main()

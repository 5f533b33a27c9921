#!/usr/bin/env python3
"""Side-by-side anchor for bench_reconstruction (run by hand; never a dependency of the product or of CI).

Reconstructs the same scan as bench_reconstruction -- 360 cone-beam projections of 256 x 256 pixels of
50 um, source 1 m from the axis and 1.1 m from the detector, the shadow of a sphere of radius 2 mm and
mu = 50 1/m -- into a 256^3 grid of the pixel size at the axis with RTK's CPU FDK (weighting, ramp filter,
voxel-driven backprojection), on one thread and on all threads, and prints the wall time of each.

The projections are made here as line integrals in memory: RTK's timing covers the FDK filter only, no file
reading and no logarithm, while bench_reconstruction's whole reconstruction (BM_WholeReconstruction) reads
the TIFF images, makes the mean images, takes the logarithm, filters and backprojects.

With --ours PATH (the release build's bench_reconstruction), the two run back to back, in rounds (ours on
one thread, RTK on one thread, ours on all threads, RTK on all threads), and the script prints for each
the median wall and process CPU time over the rounds, the ratio ours / RTK, and the load average before
each round, since the machine may be shared.

Set-up (a virtual environment, nothing installed system-wide):
    python3 -m venv /tmp/rtk-venv && /tmp/rtk-venv/bin/pip install itk-rtk numpy
    /tmp/rtk-venv/bin/python bench/peer_fdk_rtk.py --ours build/release/bench/bench_reconstruction --rounds 3
"""

import argparse
import json
import os
import statistics
import subprocess
import tempfile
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


def run_rtk(threads, projections, g, quiet=False):
    """RTK's FDK on `threads` threads: (wall s, process CPU s)."""
    itk.MultiThreaderBase.SetGlobalDefaultNumberOfThreads(threads)
    source = volume_source()
    fdk = rtk.FDKConeBeamReconstructionFilter[itk.Image[itk.F, 3]].New()
    fdk.SetInput(0, source.GetOutput())
    fdk.SetInput(1, projections)
    fdk.SetGeometry(g)
    start = time.perf_counter()
    cpu = time.process_time()
    fdk.Update()
    cpu = time.process_time() - cpu
    seconds = time.perf_counter() - start
    if not quiet:
        volume = itk.GetArrayFromImage(fdk.GetOutput())
        centre_value = float(volume[SIDE // 2, SIDE // 2, SIDE // 2]) * 1000.0  # 1/m
        updates = SIDE**3 * PROJECTIONS / seconds
        print(f"RTK FDK, {SIDE}^3 from {PROJECTIONS} x {SIDE}^2, {threads} threads: {seconds * 1000:.0f} ms, "
              f"{updates:.3g} voxel updates/s, centre {centre_value:.2f} 1/m (true 50)", flush=True)
    return seconds, cpu


def run_ours(binary, threads):
    """bench_reconstruction's whole reconstruction (0 threads: all): (wall s, process CPU s), both of the
    timed reconstruction only (not of the writing of the series)."""
    # The engine's log records share standard output: the figures go through a file.
    with tempfile.NamedTemporaryFile(suffix=".json") as figures:
        subprocess.run([binary, f"--benchmark_filter=BM_WholeReconstruction/{threads}/",
                        f"--benchmark_out={figures.name}", "--benchmark_out_format=json"],
                       check=True, capture_output=True)
        result = json.load(open(figures.name))["benchmarks"][0]
    assert result["time_unit"] == "ms", result
    return result["real_time"] / 1000.0, result["processCpu_s"]


def side_by_side(binary, rounds, projections, g):
    every = os.cpu_count()
    cases = [("1 thread", 1, 1), (f"all ({every}) threads", 0, every)]
    times = {(name, who): [] for name, _, _ in cases for who in ("ours", "RTK")}
    loads = []
    for r in range(rounds):
        load = os.getloadavg()
        loads.append(load)
        print(f"round {r + 1}: load average {load[0]:.2f} {load[1]:.2f} {load[2]:.2f}", flush=True)
        for name, ours_arg, rtk_threads in cases:
            times[(name, "ours")].append(run_ours(binary, ours_arg))
            times[(name, "RTK")].append(run_rtk(rtk_threads, projections, g, quiet=True))
            print(f"  {name}: ours {times[(name, 'ours')][-1][0]:.2f} s, RTK {times[(name, 'RTK')][-1][0]:.2f} s",
                  flush=True)
    print(f"\nMedians over {rounds} rounds (wall s / process CPU s); load averages "
          + ", ".join(f"{l[0]:.1f}" for l in loads))
    for name, _, _ in cases:
        ours_wall = statistics.median(t[0] for t in times[(name, "ours")])
        ours_cpu = statistics.median(t[1] for t in times[(name, "ours")])
        rtk_wall = statistics.median(t[0] for t in times[(name, "RTK")])
        rtk_cpu = statistics.median(t[1] for t in times[(name, "RTK")])
        print(f"{name}: ours {ours_wall:.2f} / {ours_cpu:.2f}, RTK {rtk_wall:.2f} / {rtk_cpu:.2f}, "
              f"ours / RTK = {ours_wall / rtk_wall:.3f} (wall), {ours_cpu / rtk_cpu:.3f} (CPU)")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--ours", help="path of the release build's bench_reconstruction: run both side by side")
    parser.add_argument("--rounds", type=int, default=3, help="rounds of the side-by-side run (default 3)")
    arguments = parser.parse_args()
    projections = line_integrals()
    g = geometry()
    if arguments.ours:
        side_by_side(arguments.ours, arguments.rounds, projections, g)
    else:
        for threads in (1, os.cpu_count()):
            run_rtk(threads, projections, g)


if __name__ == "__main__":
    main()

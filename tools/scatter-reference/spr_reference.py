#!/usr/bin/env python3
"""Writes tests/data/scatter-reference.txt: scatter-to-primary ratios behind 20 cm of water from a photon
Monte Carlo of its own, which the transport tests compare with the engine.

Run by hand, never by the build or the tests (about half an hour on one core):

    /usr/bin/python3 tools/scatter-reference/spr_reference.py [--photons N] [--seed S] [--output FILE]
    /usr/bin/python3 tools/scatter-reference/spr_reference.py --free-electron   # the same without binding

It needs Debian's python3-numpy and python3-xraylib (the Debian python3 at /usr/bin/python3; another python3
may come first on PATH). Nothing of the engine is used: the cross sections, the angular distributions and the
transport are written here from xraylib and the textbook formulas.

The scene, in metres, the z axis from the source to the detector:
- a point source at z = -1.0 emitting uniformly in solid angle into a cone around +z whose half-angle reaches
  the detector's corners;
- the detector, 32 cm x 32 cm, at z = 0.5: a photon is detected where it reaches that plane within it;
- a water slab (1000 kg/m3), 20 cm thick, 31.98 cm x 31.98 cm, its back face 5 cm (and 10 um) before the
  detector;
- around it all a vacuum box reaching just beyond the detector's edges and the source; a photon leaving it is
  lost.

Physics (xraylib, element by element, mass fractions of H2O):
- attenuation: CS_Photo, CS_Compt and CS_Rayl; the process of an interaction by its share;
- photoelectric absorption ends the photon (no fluorescence: water's is below the energy cut);
- Compton scattering: the element by its share of CS_Compt, then cos(theta) from Klein-Nishina times
  S(x, Z) / Z (SF_Compt, x = sin(theta/2) / lambda in 1/A) by rejection from a uniform cos(theta), the energy
  by the Compton formula;
- Rayleigh scattering: the element by its share of CS_Rayl, then cos(theta) from (1 + cos^2 theta) / 2 times
  F(x, Z)^2 / Z^2 (FF_Rayl) by rejection, no energy change;
- photons at or below 10 keV stop (the engine's energy cut).
With --free-electron the Compton angles follow Klein-Nishina alone (S / Z = 1); that run is only printed.

Tallies over the central 6 cm x 6 cm of the detector: photons never scattered (primary) and scattered at
least once (scatter), counted and weighted by their energy. The primary is also computed without transport
noise, as the mean over source photons of exp(-mu L) for those aimed at the central square (L the chord through
the slab); the ratios written use that primary and the transported scatter, with the standard deviation of
the scatter tally.

Cases: a 60 keV line, and an 80 kV tube behind 2 mm of aluminium given as a Kramers continuum (E0 - E) / E
per keV in 1 keV bins (10.5 to 79.5 keV) times the aluminium's transmission (xraylib CS_Total, 2699 kg/m3).
The tube's bins and weights are written with the figures, so that the test gives the engine the same
spectrum.
"""

import argparse
import math
import os
import sys

import numpy as np
import xraylib

# Scene, metres.
SOURCE_Z = -1.0
DETECTOR_Z = 0.5
DETECTOR_HALF = 0.16
WORLD_MARGIN = 5e-7
SLAB_HALF = DETECTOR_HALF - 1e-4
SLAB_THICKNESS = 0.20
SLAB_BACK = DETECTOR_Z - 0.05 - 1e-5
SLAB_FRONT = SLAB_BACK - SLAB_THICKNESS
CENTRE_HALF = 0.03
APERTURE = math.atan(DETECTOR_HALF * math.sqrt(2.0) / (DETECTOR_Z - SOURCE_Z))
WATER_DENSITY = 1.0  # g/cm3
ENERGY_CUT_KEV = 10.0
HC_KEV_ANGSTROM = 12.398419843320026
ELECTRON_KEV = 510.99895

WORLD_MIN = np.array([-DETECTOR_HALF - WORLD_MARGIN, -DETECTOR_HALF - WORLD_MARGIN, SOURCE_Z - WORLD_MARGIN])
WORLD_MAX = np.array([DETECTOR_HALF + WORLD_MARGIN, DETECTOR_HALF + WORLD_MARGIN, DETECTOR_Z + WORLD_MARGIN])
SLAB_MIN = np.array([-SLAB_HALF, -SLAB_HALF, SLAB_FRONT])
SLAB_MAX = np.array([SLAB_HALF, SLAB_HALF, SLAB_BACK])

WATER = [(1, 2.0), (8, 1.0)]  # (Z, atoms per molecule)


def mass_fractions():
    weights = [(z, n * xraylib.AtomicWeight(z)) for z, n in WATER]
    total = sum(w for _, w in weights)
    return [(z, w / total) for z, w in weights]


class Water:
    """Attenuation per metre of each process and each element's share, tabulated finely in energy."""

    def __init__(self, highest_kev):
        self.energies = np.arange(ENERGY_CUT_KEV, highest_kev + 0.02, 0.01)
        self.elements = mass_fractions()
        per_metre = 100.0 * WATER_DENSITY
        self.compton_by_element = np.array(
            [[f * per_metre * xraylib.CS_Compt(z, e) for e in self.energies] for z, f in self.elements])
        self.rayleigh_by_element = np.array(
            [[f * per_metre * xraylib.CS_Rayl(z, e) for e in self.energies] for z, f in self.elements])
        self.photo = np.array([sum(f * per_metre * xraylib.CS_Photo(z, e) for z, f in self.elements)
                               for e in self.energies])
        self.compton = self.compton_by_element.sum(axis=0)
        self.rayleigh = self.rayleigh_by_element.sum(axis=0)
        self.total = self.photo + self.compton + self.rayleigh

    def at(self, table, energy):
        return np.interp(energy, self.energies, table)


class AtomicFunction:
    """S(x, Z) or F(x, Z) of xraylib on a fine logarithmic grid of x (1/A), interpolated in log(x)."""

    def __init__(self, function, z, squared_below=True):
        self.z = z
        self.log_x = np.linspace(math.log(1e-3), math.log(100.0), 4000)  # SF_Compt starts at 0.001/A
        self.values = np.array([function(z, math.exp(v)) for v in self.log_x])
        self.squared_below = squared_below

    def __call__(self, x):
        x = np.maximum(x, 1e-30)
        values = np.interp(np.log(x), self.log_x, self.values)
        below = x < math.exp(self.log_x[0])
        if self.squared_below:  # S rises as x^2 from 0
            values = np.where(below, self.values[0] * (x / math.exp(self.log_x[0])) ** 2, values)
        return values


def klein_nishina(k, c):
    """Klein-Nishina dsigma/dcos(theta) in units where its value at cos(theta) = 1 is 2."""
    p = 1.0 / (1.0 + k * (1.0 - c))
    return p * p * (p + 1.0 / p - (1.0 - c * c))


def momentum_transfer(energy_kev, c):
    return np.sqrt(np.maximum(0.5 * (1.0 - c), 0.0)) * energy_kev / HC_KEV_ANGSTROM


def choose_element(rng, shares):
    """Index of the element per photon, shares of shape (elements, photons)."""
    cumulative = np.cumsum(shares, axis=0)
    target = rng.random(shares.shape[1]) * cumulative[-1]
    return np.minimum((cumulative < target).sum(axis=0), shares.shape[0] - 1)


def sample_cosines(rng, energy_kev, elements, density, bound):
    """cos(theta) per photon by rejection from a uniform cos(theta) with density(c, energy, element) <= bound."""
    result = np.empty(energy_kev.size)
    pending = np.arange(energy_kev.size)
    while pending.size:
        c = 2.0 * rng.random(pending.size) - 1.0
        accept = rng.random(pending.size) * bound <= density(c, energy_kev[pending], elements[pending])
        result[pending[accept]] = c[accept]
        pending = pending[~accept]
    return result


def rotate(rng, direction, cos_theta):
    """Turns each unit direction by theta at a uniform azimuth."""
    sin_theta = np.sqrt(np.maximum(1.0 - cos_theta * cos_theta, 0.0))
    phi = 2.0 * math.pi * rng.random(cos_theta.size)
    helper = np.zeros_like(direction)
    use_x = np.abs(direction[:, 2]) > 0.9
    helper[use_x, 0] = 1.0
    helper[~use_x, 2] = 1.0
    a = np.cross(direction, helper)
    a /= np.linalg.norm(a, axis=1)[:, None]
    b = np.cross(direction, a)
    turned = (cos_theta[:, None] * direction + (sin_theta * np.cos(phi))[:, None] * a +
              (sin_theta * np.sin(phi))[:, None] * b)
    return turned / np.linalg.norm(turned, axis=1)[:, None]


def box_interval(position, direction, lower, upper):
    """Entry and exit distances of each ray through the box [lower, upper] (entry > exit: no crossing)."""
    with np.errstate(divide="ignore", invalid="ignore"):
        inverse = 1.0 / direction
        t1 = (lower - position) * inverse
        t2 = (upper - position) * inverse
    near = np.where(np.isnan(t1), -np.inf, np.minimum(t1, t2))
    far = np.where(np.isnan(t1), np.inf, np.maximum(t1, t2))
    return near.max(axis=1), far.min(axis=1)


def slab_interval(position, direction):
    return box_interval(position, direction, SLAB_MIN, SLAB_MAX)


def world_exit(position, direction):
    return box_interval(position, direction, WORLD_MIN, WORLD_MAX)[1]


def source_photons(rng, count, lines, weights):
    """Positions, directions and energies (keV) of count primaries."""
    one_minus_cos = 1.0 - math.cos(APERTURE)
    cos_theta = 1.0 - rng.random(count) * one_minus_cos
    sin_theta = np.sqrt(1.0 - cos_theta * cos_theta)
    phi = 2.0 * math.pi * rng.random(count)
    direction = np.stack([sin_theta * np.cos(phi), sin_theta * np.sin(phi), cos_theta], axis=1)
    position = np.tile([0.0, 0.0, SOURCE_Z], (count, 1))
    energy = rng.choice(lines, size=count, p=weights / weights.sum())
    return position, direction, energy


class Tally:
    def __init__(self):
        self.sums = {key: 0.0 for key in ("p_count", "s_count", "p_energy", "s_energy", "s_energy2")}
        self.photons = 0

    def add(self, position, energy, scattered):
        centre = (np.abs(position[:, 0]) < CENTRE_HALF) & (np.abs(position[:, 1]) < CENTRE_HALF)
        primary = centre & ~scattered
        scatter = centre & scattered
        self.sums["p_count"] += primary.sum()
        self.sums["s_count"] += scatter.sum()
        self.sums["p_energy"] += energy[primary].sum()
        self.sums["s_energy"] += energy[scatter].sum()
        self.sums["s_energy2"] += (energy[scatter] ** 2).sum()


class Physics:
    def __init__(self, water, free_electron):
        self.water = water
        self.free_electron = free_electron
        self.scattering = [AtomicFunction(xraylib.SF_Compt, z) for z, _ in water.elements]
        self.form = [AtomicFunction(xraylib.FF_Rayl, z, squared_below=False) for z, _ in water.elements]
        self.z = np.array([z for z, _ in water.elements], dtype=float)

    def compton_density(self, c, energy, element):
        value = klein_nishina(energy / ELECTRON_KEV, c)
        if self.free_electron:
            return value
        x = momentum_transfer(energy, c)
        s = np.empty_like(c)
        for index, function in enumerate(self.scattering):
            mine = element == index
            s[mine] = function(x[mine]) / self.z[index]
        return value * s

    def rayleigh_density(self, c, energy, element):
        x = momentum_transfer(energy, c)
        f = np.empty_like(c)
        for index, function in enumerate(self.form):
            mine = element == index
            f[mine] = function(x[mine]) / self.z[index]
        return 0.5 * (1.0 + c * c) * f * f


def scattering_cosines(rng, water, energy, by_element, density, bound):
    """cos(theta) of scatterings at these energies: the element by its share, then the angle by rejection."""
    element = choose_element(rng, np.array([water.at(row, energy) for row in by_element]))
    return sample_cosines(rng, energy, element, density, bound)


def transport(rng, physics, position, direction, energy, tally):
    """Transports one batch of primaries to their end, adding the detected ones to the tally."""
    water = physics.water
    count = energy.size
    in_slab = np.zeros(count, dtype=bool)
    scattered = np.zeros(count, dtype=bool)
    alive = np.ones(count, dtype=bool)
    while alive.any():
        # Photons in the vacuum: to the slab, to the detector, or out.
        vacuum = np.flatnonzero(alive & ~in_slab)
        if vacuum.size:
            p, d = position[vacuum], direction[vacuum]
            near, far = slab_interval(p, d)
            enters = (near > 1e-9) & (near <= far)
            with np.errstate(divide="ignore", invalid="ignore"):
                to_detector = np.where(d[:, 2] > 0.0, (DETECTOR_Z - p[:, 2]) / d[:, 2], np.inf)
            at_plane = p + to_detector[:, None] * d
            on_detector = ((np.abs(at_plane[:, 0]) <= DETECTOR_HALF) & (np.abs(at_plane[:, 1]) <= DETECTOR_HALF) &
                           (to_detector <= world_exit(p, d)))
            to_slab = enters & (~on_detector | (near < to_detector))
            detected = on_detector & ~to_slab
            tally.add(at_plane[detected], energy[vacuum[detected]], scattered[vacuum[detected]])
            position[vacuum[to_slab]] = p[to_slab] + near[to_slab, None] * d[to_slab]
            in_slab[vacuum[to_slab]] = True
            alive[vacuum[~to_slab]] = False
        # Photons in the slab: to the next interaction or out of it.
        inside = np.flatnonzero(alive & in_slab)
        if not inside.size:
            continue
        p, d, e = position[inside], direction[inside], energy[inside]
        _, exit_distance = slab_interval(p, d)
        exit_distance = np.maximum(exit_distance, 0.0)
        path = -np.log(1.0 - rng.random(inside.size)) / water.at(water.total, e)
        leaves = path >= exit_distance
        step = np.where(leaves, exit_distance, path)
        position[inside] = p + step[:, None] * d
        in_slab[inside[leaves]] = False
        interacting = inside[~leaves]
        if not interacting.size:
            continue
        e = energy[interacting]
        r = rng.random(interacting.size) * water.at(water.total, e)
        photo = r < water.at(water.photo, e)
        compton = ~photo & (r < water.at(water.photo, e) + water.at(water.compton, e))
        rayleigh = ~photo & ~compton
        alive[interacting[photo]] = False

        which = interacting[compton]
        if which.size:
            ew = energy[which]
            c = scattering_cosines(rng, water, ew, water.compton_by_element, physics.compton_density, 2.0)
            energy[which] = ew / (1.0 + ew / ELECTRON_KEV * (1.0 - c))
            direction[which] = rotate(rng, direction[which], c)
            scattered[which] = True
            alive[which[energy[which] <= ENERGY_CUT_KEV]] = False

        which = interacting[rayleigh]
        if which.size:
            c = scattering_cosines(rng, water, energy[which], water.rayleigh_by_element, physics.rayleigh_density, 1.0)
            direction[which] = rotate(rng, direction[which], c)
            scattered[which] = True


def analytic_primary(rng, water, lines, weights, samples):
    """Primary photons per source photon in the central square, and their energy per source photon."""
    counts = 0.0
    energies = 0.0
    batch = 1000000
    for start in range(0, samples, batch):
        n = min(batch, samples - start)
        p, d, e = source_photons(rng, n, lines, weights)
        at_plane = p + ((DETECTOR_Z - p[:, 2]) / d[:, 2])[:, None] * d
        centre = (np.abs(at_plane[:, 0]) < CENTRE_HALF) & (np.abs(at_plane[:, 1]) < CENTRE_HALF)
        near, far = slab_interval(p[centre], d[centre])
        chord = np.maximum(far - np.maximum(near, 0.0), 0.0)
        survival = np.exp(-water.at(water.total, e[centre]) * chord)
        counts += survival.sum()
        energies += (survival * e[centre]).sum()
    return counts / samples, energies / samples


def run_case(name, lines, weights, photons, seed, free_electron):
    rng = np.random.default_rng(seed)
    water = Water(max(lines) + 1.0)
    physics = Physics(water, free_electron)
    tally = Tally()
    batch = 500000
    for start in range(0, photons, batch):
        n = min(batch, photons - start)
        position, direction, energy = source_photons(rng, n, lines, weights)
        transport(rng, physics, position, direction, energy, tally)
        tally.photons += n
        print(f"  {name}: {tally.photons} photons", file=sys.stderr, flush=True)
    p_count, p_energy = analytic_primary(rng, water, lines, weights, 20 * photons)
    n = tally.photons
    s = tally.sums
    spr_counts = s["s_count"] / n / p_count
    spr_counts_sd = math.sqrt(s["s_count"]) / n / p_count
    spr_energy = s["s_energy"] / n / p_energy
    spr_energy_sd = math.sqrt(s["s_energy2"]) / n / p_energy
    transported_p = s["p_count"] / n
    return {
        "spr_counts": (spr_counts, spr_counts_sd),
        "spr_energy": (spr_energy, spr_energy_sd),
        "primary_per_photon": (p_count, 0.0),
        "transported_primary_per_photon": (transported_p, math.sqrt(s["p_count"]) / n),
        "scatter_per_photon": (s["s_count"] / n, math.sqrt(s["s_count"]) / n),
    }


def tube_spectrum():
    """Kramers' (E0 - E) / E per keV at 80 kV in 1 keV bins, behind 2 mm of aluminium."""
    lines = np.arange(10.5, 80.0, 1.0)
    kramers = (80.0 - lines) / lines
    aluminium = np.array([xraylib.CS_Total(13, e) for e in lines]) * 2.699 * 0.2
    return lines, kramers * np.exp(-aluminium)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--photons", type=int, default=40000000, help="primaries per case")
    parser.add_argument("--seed", type=int, default=63)
    parser.add_argument("--free-electron", action="store_true",
                        help="Compton angles from Klein-Nishina alone; prints the figures, writes nothing")
    parser.add_argument("--output", default=os.path.join(os.path.dirname(__file__), "..", "..", "tests", "data",
                                                         "scatter-reference.txt"))
    args = parser.parse_args()

    tube_lines, tube_weights = tube_spectrum()
    cases = [("line60", np.array([60.0]), np.array([1.0])), ("tube80", tube_lines, tube_weights)]
    out = [
        "# Scatter-to-primary ratios behind 20 cm of water (5 cm air gap, 32 cm x 32 cm field at 1.5 m, central",
        "# 6 cm x 6 cm) from tools/scatter-reference/spr_reference.py (its docstring describes the scene and the",
        "# physics), %d primaries per case, seed %d. Do not edit: run the script again." % (args.photons, args.seed),
        "#",
        "# case <name>: the source lines follow as 'line <keV> <relative photons>', then",
        "# 'value <name> <value> <standard deviation>'; ratios by photon counts and by energy.",
    ]
    for name, lines, weights in cases:
        print(f"{name}:", file=sys.stderr)
        values = run_case(name, lines, weights, args.photons, args.seed, args.free_electron)
        for key, (value, sd) in values.items():
            print(f"  {key} {value:.6g} +- {sd:.2g}")
        out.append(f"case {name}")
        for e, w in zip(lines, weights / weights.max()):
            out.append(f"line {e:.1f} {w:.6e}")
        for key, (value, sd) in values.items():
            out.append(f"value {key} {value:.6g} {sd:.3g}")
    if args.free_electron:
        return
    with open(args.output + ".partial", "w", encoding="ascii") as f:
        f.write("\n".join(out) + "\n")
    os.replace(args.output + ".partial", args.output)
    print(f"wrote {os.path.normpath(args.output)}", file=sys.stderr)


if __name__ == "__main__":
    main()

#!/usr/bin/env bash
# A polychromatic phase-contrast project run by QuillonCmd: seconds per projection and peak resident set.
#
#   bash bench/phase-project.sh <QuillonCmd> <size> <threads> [noise on|off] [projections] [pixel µm] [folder]
#
# The project: a size × size detector of `pixel` µm pixels (default 1) without blur, 60 s exposures; a 100 kV
# tungsten tube (15° anode, 5 µm focal spot, multiplier 100) behind 1 mm of aluminium, cut into 10 spectrum
# components ("Optimized"); d0 = 0.1 m, d1 = 0.4 m; phase simulation on; noise on unless "off"; a torus of
# polystyrene (C8H8, 1050 kg/m³) 0.5 mm across made of 100 000 triangles (250 rings of 200 sides), whose STL
# file the script writes. Every component then brings fewer than 16 photons to a pixel (each drawn exactly), and
# the torus, magnified 5 times, crosses every border of a detector 1 mm wide (no row or column of the field is
# left out of the transforms). The project file is bench/phase-project.json with the run's settings
# (bench_run_memory runs it too): its "hash" matches nothing, so QuillonCmd runs it with a warning (older builds
# read it too).
#
# Two runs, each timed by /usr/bin/time -v, each with one reference and one dark image: the project with
# `projections` projections (default: as many as threads, at least 2, so that every thread renders one; a run
# of 1 would be a single image without reference or dark), then with twice as many. Seconds per projection =
# (time of the second − time of the first) / projections, in wall time and in CPU time (user + system): the
# start-up, the spectrum, the tables, the reference and the dark image, which both runs make alike, drop out;
# what a run does for each of its views before the first image (the memory estimate counts the view's hits, the
# field's margins place the sample in it) stays in, 2 to 3 % of a projection. The later projections of a run cost
# what its first ones do. On a machine busy with other work a run mostly waits for cores, and the wall time of two
# runs differs by more than a projection from one try to the next: compare CPU times (steadier, though they too
# grow with the load), over several tries in alternation. The peak resident set is the larger of the two runs'.
# The folder (default: a new temporary one, removed at the end) keeps the projects and their images.
set -euo pipefail

if [[ $# -lt 3 ]]; then
    sed -n '2,26p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
fi
script_folder=$(dirname "$(realpath "$0")")
quillon_cmd=$(realpath "$1")
size=$2
threads=$3
noise=${4:-on}
projections=${5:-$((threads > 2 ? threads : 2))}
pixel_um=${6:-1}
folder=${7:-}
if [[ ! -x $quillon_cmd ]]; then
    echo "not an executable: $1" >&2
    exit 2
fi
if [[ $noise != on && $noise != off ]]; then
    echo "noise must be on or off, not $noise" >&2
    exit 2
fi
if ((projections < 2)); then
    echo "projections must be at least 2, not $projections" >&2
    exit 2
fi
if ! pixel=$(awk -v um="$pixel_um" 'BEGIN { if (um + 0 > 0) printf "%.6g", um * 1e-6; else exit 1 }'); then
    echo "the pixel size must be a positive number of µm, not $pixel_um" >&2
    exit 2
fi
if [[ -z $folder ]]; then
    folder=$(mktemp -d "${TMPDIR:-/tmp}/phase-project.XXXXXX")
    trap 'rm -rf "$folder"' EXIT
fi
mkdir -p "$folder"

# The torus about the y axis, outer diameter 1 in mesh units (scaled to 0.5 mm by the project), binary STL.
/usr/bin/python3 - "$folder/torus.stl" <<'PYTHON'
import math
import struct
import sys

rings, sides = 250, 200
major, minor = 0.35, 0.15
vertices = []
for i in range(rings):
    u = 2 * math.pi * i / rings
    for j in range(sides):
        v = 2 * math.pi * j / sides
        r = major + minor * math.cos(v)
        vertices.append((r * math.cos(u), minor * math.sin(v), r * math.sin(u)))

def at(i, j):
    return vertices[(i % rings) * sides + (j % sides)]

def facet(a, b, c):
    e1 = [b[k] - a[k] for k in range(3)]
    e2 = [c[k] - a[k] for k in range(3)]
    n = (e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0])
    length = math.sqrt(sum(x * x for x in n)) or 1.0
    return struct.pack("<12fH", *(x / length for x in n), *a, *b, *c, 0)

with open(sys.argv[1], "wb") as out:
    out.write(b"torus, 100000 triangles".ljust(80, b" "))
    out.write(struct.pack("<I", 2 * rings * sides))
    for i in range(rings):
        for j in range(sides):
            out.write(facet(at(i, j), at(i + 1, j), at(i + 1, j + 1)))
            out.write(facet(at(i, j), at(i + 1, j + 1), at(i, j + 1)))
PYTHON

# write_project <file> <projections>: bench/phase-project.json with this run's settings.
write_project() {
    local disable_noise=false
    [[ $noise == off ]] && disable_noise=true
    sed -e "s/@SIZE@/$size/g" -e "s/@PIXEL@/$pixel/g" -e "s/@N@/$2/g" -e "s/@DISABLE_NOISE@/$disable_noise/g" \
        "$script_folder/phase-project.json" >"$1"
}

# run <projections>: prints "<wall seconds> <CPU seconds> <peak resident kB>"; QuillonCmd's output goes to its
# log file.
run() {
    local project="$folder/phase-$1.quil"
    write_project "$project" "$1"
    local log="$folder/phase-$1.log"
    if ! /usr/bin/time -v -o "$folder/time-$1.txt" "$quillon_cmd" "$project" --Nthreads "$threads" >"$log" 2>&1; then
        echo "QuillonCmd failed on $project; its output:" >&2
        tail -n 20 "$log" >&2
        exit 1
    fi
    awk -F': ' '
        /Elapsed \(wall clock\) time/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; ++i) s = s * 60 + t[i] }
        /User time \(seconds\)/ { cpu += $2 }
        /System time \(seconds\)/ { cpu += $2 }
        /Maximum resident set size/ { kb = $2 }
        END { print s, cpu, kb }' "$folder/time-$1.txt"
}

twice=$((2 * projections))
read -r one_wall one_cpu one_kb < <(run "$projections")
read -r two_wall two_cpu two_kb < <(run "$twice")
awk -v n="$projections" -v one_wall="$one_wall" -v one_cpu="$one_cpu" -v one_kb="$one_kb" \
    -v two_wall="$two_wall" -v two_cpu="$two_cpu" -v two_kb="$two_kb" -v size="$size" -v um="$pixel_um" \
    -v threads="$threads" -v noise="$noise" 'BEGIN {
        printf "phase project %d x %d pixels of %g um, %d threads, noise %s\n", size, size, um, threads, noise
        printf "run of %d projections + 1 reference + 1 dark: %.2f s wall, %.2f s CPU, peak resident set %.0f MiB\n",
            n, one_wall, one_cpu, one_kb / 1024
        printf "run of %d projections + 1 reference + 1 dark: %.2f s wall, %.2f s CPU, peak resident set %.0f MiB\n",
            2 * n, two_wall, two_cpu, two_kb / 1024
        printf "seconds per projection: %.3f wall, %.3f CPU\n", (two_wall - one_wall) / n, (two_cpu - one_cpu) / n
        printf "peak resident set: %.0f MiB\n", (one_kb > two_kb ? one_kb : two_kb) / 1024
    }'

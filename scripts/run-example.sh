#!/usr/bin/env bash
# Installs what is missing, builds the release configuration and runs QuillonCmd on a copy of the bundled
# example project (examples/cylinder-insert) in the build tree. Extra arguments go to QuillonCmd, for
# instance: bash scripts/run-example.sh --Nthreads 2
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release
cmake --build --preset release

# A fresh copy each time: the run writes beside the project file.
run_dir=build/release/example
rm -rf "$run_dir"
mkdir -p "$run_dir"
cp examples/cylinder-insert/cylinder-insert.quil "$run_dir/"

start=$(date +%s.%N)
build/release/bin/QuillonCmd "$run_dir/cylinder-insert.quil" "$@"
end=$(date +%s.%N)

images="$run_dir/projections"
echo
echo "Run finished in $(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", e - s }') s."
echo "Images: $(cd "$images" && pwd)"
echo "  proj_0000.tif ... proj_0089.tif  radiographs, one per 4 degrees"
echo "  ref_*.tif                        reference (open beam) images"
echo "  dark_*.tif                       dark images"
echo "They are 32-bit float TIFF files (sensor counts, Deflate-compressed): open them in Fiji or ImageJ"
echo "(File > Import > Image Sequence..., pick the folder, filter \"proj_\") or any viewer of float TIFF."

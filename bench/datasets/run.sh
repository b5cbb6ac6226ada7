#!/usr/bin/env bash
# Own-format and CSV reading of 1,000,000 rows x 20 mixed columns, beside
# pandas read_csv on the same CSV and wc -l on it (the floor).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
here="$root/bench/datasets"
export DEBIAN_FRONTEND=noninteractive
dpkg -s python3-pandas >/dev/null 2>&1 || apt-get install -y -qq python3-pandas
"$root/scripts/setup"
build="$root/build/bench"
VELTO_BUILD_DIR="$build" VELTO_BUILD_TYPE=Release VELTO_CMAKE_ARGS="-DVELTO_BUILD_BENCH=ON -DVELTO_BUILD_TESTS=OFF" \
  "$root/scripts/build" bench_datasets
export DATASETS_BENCH_DIR=$(mktemp -d)
trap 'rm -rf "$DATASETS_BENCH_DIR"' EXIT
bin="$build/bench/datasets/bench_datasets"
"$bin" --generate
ls -l "$DATASETS_BENCH_DIR"
# One reader per process, so that each peak memory figure is its own.
for reader in BM_OwnFormatRead BM_OwnFormatRowByRow BM_CSVRead; do
  "$bin" --benchmark_filter="^$reader/" "$@"
done
/usr/bin/python3 "$here/peers.py" "$DATASETS_BENCH_DIR/data.csv"
start=$(date +%s%N)
wc -l "$DATASETS_BENCH_DIR/data.csv"
echo "wc -l: $(( ($(date +%s%N) - start) / 1000000 )) ms"

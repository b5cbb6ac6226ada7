#!/usr/bin/env bash
# Mixture-kernel speed beside python3-sklearn GaussianMixture and r-cran-mclust.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
here="$root/bench/mixkernel"
export DEBIAN_FRONTEND=noninteractive
for pkg in python3-sklearn python3-numpy r-cran-mclust; do
  dpkg -s "$pkg" >/dev/null 2>&1 || apt-get install -y -qq "$pkg"
done
"$root/scripts/setup"
build="$root/build/bench-mixkernel"
VELTO_BUILD_DIR="$build" VELTO_BUILD_TYPE=Release VELTO_CMAKE_ARGS="-DVELTO_BUILD_BENCH=ON -DVELTO_BUILD_TESTS=OFF" \
  "$root/scripts/build" bench_mixkernel
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
/usr/bin/python3 "$here/peers.py" data "$data"
MIXKERNEL_BENCH_DATA="$data" \
MIXKERNEL_BENCH_BREAST_CANCER="$root/MachineLearning/MixModel/tests/fixtures/breast_cancer.csv" \
  "$build/bench/mixkernel/bench_mixkernel" "$@"
/usr/bin/python3 "$here/peers.py" sklearn "$data"
Rscript "$here/peers.R" "$data"

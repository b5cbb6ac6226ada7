#!/usr/bin/env bash
# EM program speed beside python3-sklearn GaussianMixture and r-cran-mclust Mclust.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
here="$root/bench/emfit"
export DEBIAN_FRONTEND=noninteractive
for pkg in python3-sklearn python3-scipy r-cran-mclust; do
  dpkg -s "$pkg" >/dev/null 2>&1 || apt-get install -y -qq "$pkg"
done
"$root/scripts/setup"
build="$root/build/bench"
VELTO_BUILD_DIR="$build" VELTO_BUILD_TYPE=Release VELTO_CMAKE_ARGS="-DVELTO_BUILD_BENCH=ON -DVELTO_BUILD_TESTS=OFF" \
  "$root/scripts/build" bench_emfit
data=$(mktemp -d)
/usr/bin/python3 "$here/peers.py" data "$data"
EMFIT_BENCH_DATA="$data/mix8.csv" EMFIT_BENCH_T_DATA="$data/t4.csv" "$build/bench/emfit/bench_emfit" "$@"
/usr/bin/python3 "$here/peers.py" sklearn "$data"
Rscript "$here/peers.R" "$data/mix8.csv"
rm -rf "$data"

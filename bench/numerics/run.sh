#!/usr/bin/env bash
# Numerics beside numpy/OpenBLAS and scikit-learn on the same inputs: matrix
# product, symmetric eigen and SVD for n = 100, 400, 800; covariance and
# correlation of 100,000 x 50; the ridge logistic minimiser on digits.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
here="$root/bench/numerics"
export DEBIAN_FRONTEND=noninteractive
for pkg in python3-numpy python3-sklearn; do
  dpkg -s "$pkg" >/dev/null 2>&1 || apt-get install -y -qq "$pkg"
done
"$root/scripts/setup"
build="$root/build/bench"
VELTO_BUILD_DIR="$build" VELTO_BUILD_TYPE=Release VELTO_CMAKE_ARGS="-DVELTO_BUILD_BENCH=ON -DVELTO_BUILD_TESTS=OFF" \
  "$root/scripts/build" bench_numerics
export NUMERICS_BENCH_DIR=$(mktemp -d)
trap 'rm -rf "$NUMERICS_BENCH_DIR"' EXIT
bin="$build/bench/numerics/bench_numerics"
"$bin" --generate
/usr/bin/python3 "$here/peers.py" --export "$NUMERICS_BENCH_DIR"
"$bin" "$@"
/usr/bin/python3 "$here/peers.py" "$NUMERICS_BENCH_DIR"

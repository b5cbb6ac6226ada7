#!/usr/bin/env bash
# Numerics beside numpy/OpenBLAS and scikit-learn on the same inputs: matrix
# product, symmetric eigen and SVD for n = 100, 400, 800; covariance and
# correlation of 100,000 x 50; the ridge logistic minimiser on digits.
source "$(dirname "$0")/../common.sh"
bench_prepare bench_numerics python3-numpy python3-sklearn
here="$root/bench/numerics"
export NUMERICS_BENCH_DIR=$(mktemp -d)
trap 'rm -rf "$NUMERICS_BENCH_DIR"' EXIT
bin="$build/bench/numerics/bench_numerics"
"$bin" --generate
/usr/bin/python3 "$here/peers.py" --export "$NUMERICS_BENCH_DIR"
"$bin" "$@"
/usr/bin/python3 "$here/peers.py" "$NUMERICS_BENCH_DIR"

#!/usr/bin/env bash
# Mixture-kernel speed beside python3-sklearn GaussianMixture and r-cran-mclust.
source "$(dirname "$0")/../common.sh"
bench_prepare bench_mixkernel python3-sklearn python3-numpy r-cran-mclust
here="$root/bench/mixkernel"
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
/usr/bin/python3 "$here/peers.py" data "$data"
MIXKERNEL_BENCH_DATA="$data" \
MIXKERNEL_BENCH_BREAST_CANCER="$root/MachineLearning/MixModel/tests/fixtures/breast_cancer.csv" \
  "$build/bench/mixkernel/bench_mixkernel" "$@"
/usr/bin/python3 "$here/peers.py" sklearn "$data"
Rscript "$here/peers.R" "$data"

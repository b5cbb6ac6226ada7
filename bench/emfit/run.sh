#!/usr/bin/env bash
# EM program speed beside python3-sklearn GaussianMixture and r-cran-mclust Mclust.
source "$(dirname "$0")/../common.sh"
bench_prepare bench_emfit python3-sklearn python3-scipy r-cran-mclust
here="$root/bench/emfit"
data=$(mktemp -d)
/usr/bin/python3 "$here/peers.py" data "$data"
EMFIT_BENCH_DATA="$data/mix8.csv" EMFIT_BENCH_T_DATA="$data/t4.csv" "$build/bench/emfit/bench_emfit" "$@"
/usr/bin/python3 "$here/peers.py" sklearn "$data"
Rscript "$here/peers.R" "$data/mix8.csv"
rm -rf "$data"

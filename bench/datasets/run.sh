#!/usr/bin/env bash
# Own-format and CSV reading of 1,000,000 rows x 20 mixed columns, beside
# pandas read_csv on the same CSV and wc -l on it (the floor).
source "$(dirname "$0")/../common.sh"
bench_prepare bench_datasets python3-pandas
here="$root/bench/datasets"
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

#!/usr/bin/env bash
# Parse and evaluation speed of the expression parser beside libmuparser.
source "$(dirname "$0")/../common.sh"
bench_prepare bench_expression libmuparser-dev
"$build/bench/expression/bench_expression" "$@"

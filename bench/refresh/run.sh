#!/usr/bin/env bash
# Quote refresh of 5,000 symbols from a loopback server (pause 0): download and
# parse, parse alone, and the store pass, beside the same rows written through
# the SQLite C API in one transaction.
source "$(dirname "$0")/../common.sh"
bench_prepare bench_refresh
"$build/bench/refresh/bench_refresh" "$@"

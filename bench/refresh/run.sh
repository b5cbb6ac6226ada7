#!/usr/bin/env bash
# Quote refresh of 5,000 symbols from a loopback server (pause 0): download and
# parse, parse alone, and the store pass, beside the same rows written through
# the SQLite C API in one transaction.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/setup"
build="$root/build/bench"
VELTO_BUILD_DIR="$build" VELTO_BUILD_TYPE=Release VELTO_CMAKE_ARGS="-DVELTO_BUILD_BENCH=ON -DVELTO_BUILD_TESTS=OFF" \
  "$root/scripts/build" bench_refresh
"$build/bench/refresh/bench_refresh" "$@"

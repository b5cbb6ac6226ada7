#!/usr/bin/env bash
# Insert-and-save and sorted fetch of 10,000 quotes in the object store, beside
# the same rows written through the SQLite C API in one transaction.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/setup"
build="$root/build/bench"
VELTO_BUILD_DIR="$build" VELTO_BUILD_TYPE=Release VELTO_CMAKE_ARGS="-DVELTO_BUILD_BENCH=ON -DVELTO_BUILD_TESTS=OFF" \
  "$root/scripts/build" bench_objectstore
"$build/bench/objectstore/bench_objectstore" "$@"

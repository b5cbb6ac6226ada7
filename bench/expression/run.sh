#!/usr/bin/env bash
# Parse and evaluation speed of the expression parser beside libmuparser.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
export DEBIAN_FRONTEND=noninteractive
dpkg -s libmuparser-dev >/dev/null 2>&1 || apt-get install -y -qq libmuparser-dev
"$root/scripts/setup"
build="$root/build/bench"
VELTO_BUILD_DIR="$build" VELTO_BUILD_TYPE=Release VELTO_CMAKE_ARGS="-DVELTO_BUILD_BENCH=ON -DVELTO_BUILD_TESTS=OFF" \
  "$root/scripts/build" bench_expression
"$build/bench/expression/bench_expression" "$@"

#!/usr/bin/env bash
# The news store against the sqlite3 command-line tool doing the same work on
# the same file: storing 10,000 new articles one by one, listing a folder of
# 50,000 articles, and a smart-folder text search over 100,000 articles.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/setup"
command -v sqlite3 >/dev/null || apt-get install -y sqlite3
build="$root/build/bench"
VELTO_BUILD_DIR="$build" VELTO_BUILD_TYPE=Release VELTO_CMAKE_ARGS="-DVELTO_BUILD_BENCH=ON -DVELTO_BUILD_TESTS=OFF" \
  "$root/scripts/build" bench_newsstore
"$build/bench/newsstore/bench_newsstore" "$@"

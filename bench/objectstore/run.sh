#!/usr/bin/env bash
# Insert-and-save and sorted fetch of 10,000 quotes in the object store, beside
# the same rows written through the SQLite C API in one transaction.
source "$(dirname "$0")/../common.sh"
bench_prepare bench_objectstore
"$build/bench/objectstore/bench_objectstore" "$@"

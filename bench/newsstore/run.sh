#!/usr/bin/env bash
# The news store against the sqlite3 command-line tool doing the same work on
# the same file: storing 10,000 new articles one by one, listing a folder of
# 50,000 articles, and a smart-folder text search over 100,000 articles.
source "$(dirname "$0")/../common.sh"
bench_prepare bench_newsstore sqlite3
"$build/bench/newsstore/bench_newsstore" "$@"

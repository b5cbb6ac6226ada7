#!/usr/bin/env bash
# Feed parsing on 1,000 generated feeds (RSS 2.0, RDF, Atom; 50 items each)
# against `xmllint --noout` (well-formedness only: the floor) and
# python3-feedparser on the same files; then the merge of 50,000 new items.
source "$(dirname "$0")/../common.sh"
bench_prepare bench_newsfetch libxml2-utils python3-feedparser
bench="$build/bench/newsfetch/bench_newsfetch"
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
"$bench" --write-corpus "$corpus"
bytes=$(cat "$corpus"/*.xml | wc -c)
echo "corpus: 1000 feeds, $bytes bytes"

start=$(date +%s.%N)
xmllint --noout --nonet "$corpus"/*.xml
end=$(date +%s.%N)
awk -v s="$start" -v e="$end" -v b="$bytes" 'BEGIN { t = e - s; printf "xmllint --noout: %.3f s, %.0f feeds/s, %.1f MB/s\n", t, 1000 / t, b / t / 1e6 }'

/usr/bin/python3 - "$corpus" "$bytes" <<'PY'
import glob, sys, time
import feedparser
files = sorted(glob.glob(sys.argv[1] + "/*.xml"))
data = [open(f, "rb").read() for f in files]
start = time.perf_counter()
items = sum(len(feedparser.parse(d).entries) for d in data)
t = time.perf_counter() - start
print("feedparser %s: %.3f s, %.0f feeds/s, %.1f MB/s, %d items" % (feedparser.__version__, t, len(data) / t, int(sys.argv[2]) / t / 1e6, items))
PY

"$bench" "$@"

# Sourced by each bench/<module>/run.sh: where things are, and the set-up
# every benchmark shares.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${VELTO_BENCH_BUILD_DIR:-$root/build/bench}"

# bench_prepare TARGET [DEBIAN-PACKAGE...]: installs the programs a benchmark
# compares against, sets the machine up and builds TARGET in Release.
bench_prepare() {
  local target=$1
  shift
  export DEBIAN_FRONTEND=noninteractive
  local missing=()
  for pkg in "$@"; do
    dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    apt-get install -y -qq "${missing[@]}"
  fi
  "$root/scripts/setup"
  VELTO_BUILD_DIR="$build" VELTO_BUILD_TYPE=Release \
    VELTO_CMAKE_ARGS="-DVELTO_BUILD_BENCH=ON -DVELTO_BUILD_TESTS=OFF" "$root/scripts/build" "$target"
}

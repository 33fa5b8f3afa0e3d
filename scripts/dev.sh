#!/usr/bin/env bash
# dev.sh -- set up a Debian machine for Velkin, build it, and run the game or the tests.
#   scripts/dev.sh run [VELKIN OPTIONS]   install what is missing, build (release) and run the
#                                         demo game from the build tree (build/release/demo);
#                                         needs a display, or pass --headless
#   scripts/dev.sh test                   install what is missing, build (debug, sanitizers) and
#                                         run every test
#   scripts/dev.sh fuzz [SECONDS]         install what is missing, then a short run of every fuzz
#                                         target (fuzz/run, SECONDS each, 5 by default)
# Missing Debian packages (deps/debian-packages.txt) are installed with apt-get (sudo when not root).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
mode=${1:-}
jobs=$(nproc 2>/dev/null || echo 2)

install_missing() {
    local missing=() pkg
    while read -r pkg; do
        pkg=${pkg%%#*}; pkg=${pkg//[[:space:]]/}
        [ -n "$pkg" ] || continue
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done < deps/debian-packages.txt
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
}

case "$mode" in
run)
    install_missing
    cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DVELKIN_TESTS=OFF -DVELKIN_BENCH=OFF
    cmake --build build/release -j "$jobs"
    shift
    echo "Running the demo game build/release/demo (its title screen's 終了 or the close button ends it)"
    exec build/release/velkin "$@" build/release/demo
    ;;
test)
    install_missing
    cmake -S . -B build/debug -DCMAKE_BUILD_TYPE=Debug -DVELKIN_SANITIZE=ON
    cmake --build build/debug -j "$jobs"
    cd build/debug
    # The system libraries under SDL keep some memory to the end; their reports are suppressed.
    export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
    ctest --output-on-failure -j "$jobs"
    ;;
fuzz)
    install_missing
    exec fuzz/run "${2:-5}"
    ;;
*)
    echo "usage: scripts/dev.sh run [velkin options] | test | fuzz [SECONDS]" >&2
    exit 2
    ;;
esac

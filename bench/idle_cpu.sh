#!/usr/bin/env bash
# idle_cpu.sh -- how much processor time velkin takes in a window under Xvfb: on a still screen
# (the script waits) and while one sprite moves back and forth. Prints user + system time over
# wall time, in percent of one core (targets: at most 2 % still, at most 10 % moving).
#   bench/idle_cpu.sh [seconds (10)] [velkin binary (build/release/velkin, built when missing)]
# Needs xvfb-run (Debian: xvfb, xauth). Sound goes to SDL's dummy device unless SDL_AUDIODRIVER says otherwise.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
secs=${1:-10}
velkin=${2:-$root/build/release/velkin}
build=$(dirname "$velkin")
compile=$build/tools/compiler/velkin-compile
command -v xvfb-run > /dev/null || { echo "idle_cpu.sh: xvfb-run is missing (apt-get install xvfb xauth)" >&2; exit 2; }
if [ ! -x "$velkin" ] || [ ! -x "$compile" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release > /dev/null
    cmake --build "$build" -j "$(nproc)" --target velkin velkin-compile > /dev/null
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A game folder named $1 whose main function is $2.
game() {
    mkdir -p "$tmp/$1"
    printf 'TITLEBAR idle\nREG_GLOBAL VelkinBench\nREG_LOCAL %s\nCLIENT_WIDTH 640\nCLIENT_HEIGHT 480\nMAX_FPS 60\n' "$1" > "$tmp/$1/velkin.env"
    cat > "$tmp/$1/start.vks" <<EOF
\$init() {}
entry \$main() {
    var _back = page_create(640, 480);
    grp_boxfill(_back, 0, 0, 640, 480, grp_rgb(40, 60, 120));
    grp_boxfill(_back, 0, 380, 640, 100, grp_rgb(80, 60, 40));
    var _bg = sprite_create(_back);
    sprite_move(_bg, 0, 0);
    var _box = page_create(64, 64);
    grp_boxfill(_box, 0, 0, 64, 64, grp_rgb(240, 200, 40));
    var _s = sprite_create(_box);
    sprite_move(_s, 100, 200);
$2
}
EOF
    "$compile" -o "$tmp/$1/start.vko" "$tmp/$1/start.vks"
}
game still '    while (1) wait(1000);'
game moving '    while (1) { sprite_move(_s, 500, 200, 2000); sprite_move_wait(_s); sprite_move(_s, 100, 200, 2000); sprite_move_wait(_s); }'

ticks=$(getconf CLK_TCK)
# Percent of one core that the velkin process used over $secs seconds after a start-up second.
measure() {
    local pidfile=$tmp/$1.pid
    SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} XDG_CONFIG_HOME=$tmp/config XDG_RUNTIME_DIR=$tmp xvfb-run -a -s "-screen 0 1280x1024x24" \
        sh -c 'echo $$ > "$0"; exec "$1" "$2"' "$pidfile" "$velkin" "$tmp/$1" > "$tmp/$1.log" 2>&1 &
    local runner=$!
    sleep 2
    local pid
    pid=$(cat "$pidfile")
    local t0 w0 t1 w1
    t0=$(awk '{print $14 + $15}' "/proc/$pid/stat"); w0=$(date +%s.%N)
    sleep "$secs"
    t1=$(awk '{print $14 + $15}' "/proc/$pid/stat"); w1=$(date +%s.%N)
    kill -TERM "$pid" 2> /dev/null || true
    wait "$runner" 2> /dev/null || true
    awk -v d="$((t1 - t0))" -v hz="$ticks" -v w0="$w0" -v w1="$w1" 'BEGIN { printf "%.2f", 100 * d / hz / (w1 - w0) }'
}
still=$(measure still)
moving=$(measure moving)
echo "velkin under Xvfb, ${secs} s each: still screen ${still} % of one core (target <= 2), one sprite moving ${moving} % (target <= 10)"

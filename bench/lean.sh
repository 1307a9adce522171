#!/usr/bin/env bash
# What the program costs at rest and while following the pointer, against a bare page host
# (one transparent WebKitGTK window with the same built overlay page, bridge stubbed).
# Each runs on its own virtual display, alternately, three times. Not a test: it prints figures.
# Usage: bash bench/lean.sh [seconds per state]   (after bash scripts/build.sh linux)
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_PER_STATE=${1:-10}
EXE=build/linux/velorin
PAGES=build/linux/pages
FLOOR=build/linux/bench_floor_host
[ -x "$EXE" ] || { echo "build the program first: bash scripts/build.sh linux" >&2; exit 1; }
# shellcheck disable=SC2046
g++ -std=c++20 -O2 -o "$FLOOR" bench/floor_host.cpp $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)
HZ=$(getconf CLK_TCK)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

ticks() {  # utime+stime of the given pids
  local total=0 p
  for p in "$@"; do
    [ -r "/proc/$p/stat" ] || continue
    total=$(( total + $(awk '{sub(/^.*\) /,""); print $12 + $13}' "/proc/$p/stat") ))
  done
  echo "$total"
}
web_pids() {  # the WebKit processes below the given pid
  local p
  for p in $(pgrep -P "$1" 2>/dev/null); do
    case "$(cat /proc/$p/comm 2>/dev/null)" in WebKit*) echo "$p" ;; esac
    web_pids "$p"
  done
}
mem() {  # USS and PSS in kB over the pids
  local uss=0 pss=0 p
  for p in "$@"; do
    [ -r "/proc/$p/smaps_rollup" ] || continue
    read -r a b c < <(awk '/^Pss:/{pss=$2} /^Private_Clean:/{pc=$2} /^Private_Dirty:/{pd=$2} END{print pss, pc, pd}' "/proc/$p/smaps_rollup")
    pss=$(( pss + a )); uss=$(( uss + b + c ))
  done
  echo "$uss $pss"
}

measure() {  # name display pid -> lines "name state native% web% uss pss"
  local name=$1 display=$2 pid=$3 state
  for state in idle following; do
    local mover=""
    if [ "$state" = following ]; then
      ( x=200; while :; do x=$(( x >= 1600 ? 200 : x + 7 )); DISPLAY=$display xdotool mousemove "$x" 500; sleep 0.0166; done ) &
      mover=$!
    fi
    sleep 1
    local webs; webs=$(web_pids "$pid" | tr '\n' ' ')
    local n0 w0 n1 w1
    n0=$(ticks "$pid"); w0=$(ticks $webs)
    sleep "$SECONDS_PER_STATE"
    n1=$(ticks "$pid"); w1=$(ticks $webs)
    [ -n "$mover" ] && { kill "$mover"; wait "$mover" 2>/dev/null || true; }
    read -r uss pss < <(mem $webs)
    echo "$name $state $(awk -v a=$((n1-n0)) -v b=$((w1-w0)) -v h="$HZ" -v s="$SECONDS_PER_STATE" \
      'BEGIN{printf "%.2f %.2f", 100*a/h/s, 100*b/h/s}') $uss $pss"
  done
}

run_one() {  # name command...
  local name=$1; shift
  local n=$(( 200 + RANDOM % 300 ))
  while [ -e "/tmp/.X11-unix/X$n" ]; do n=$(( n + 1 )); done
  Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  local xvfb=$!
  for _ in $(seq 1 100); do DISPLAY=":$n" xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  mkdir -p "$WORK/home-$name"
  HOME="$WORK/home-$name" XDG_RUNTIME_DIR="$WORK" DISPLAY=":$n" "$@" >/dev/null 2>&1 &
  local pid=$!
  sleep 6  # start-up and the first frames
  measure "$name" ":$n" "$pid"
  kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true
}

chmod 700 "$WORK"
for round in 1 2 3; do
  run_one program "$EXE"
  run_one floor "$FLOOR" "$(realpath "$PAGES")"
done | tee "$WORK/results"

echo
echo "mean over three rounds (CPU in % of a core; memory of the web side in MB)"
awk '{k=$2; n[$1" "k]++; c[$1" "k]+=$3; w[$1" "k]+=$4; u[$1" "k]+=$5; p[$1" "k]+=$6}
  END{
    for (s in n) { split(s, a, " "); if (a[1] != "program") continue; st=a[2]; f="floor " st
      printf "%-10s native %.2f vs %.2f (+%.2f)  web %.2f vs %.2f (%.2fx)  USS %.0f vs %.0f (%.2fx)  PSS %.0f vs %.0f (%.2fx)\n",
        st, c[s]/n[s], c[f]/n[f], c[s]/n[s]-c[f]/n[f], w[s]/n[s], w[f]/n[f], (w[f]>0?w[s]/w[f]:0),
        u[s]/n[s]/1024, u[f]/n[f]/1024, (u[f]>0?u[s]/u[f]:0), p[s]/n[s]/1024, p[f]/n[f]/1024, (p[f]>0?p[s]/p[f]:0) } }' "$WORK/results"

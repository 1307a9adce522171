#!/usr/bin/env bash
# What the program costs at rest, while following the pointer, with its bubble open and in
# power saver, against a bare page host (one transparent WebKitGTK window with the same built
# overlay page, bridge stubbed, fed the same pointer moves and the same bubble). Each runs on
# its own virtual display, alternately, three times. A tray host (trayer) runs on every display.
# In the bubble-open state the program is signed in to the stand-in backend of the tests and
# asked a question through its prompt (the ask shortcut, typed text, Enter): its answer holds
# the bubble open for longer than a state is measured (the bare host is handed a bubble too).
# A compositing manager (xcompmgr) runs on every display, as on a desktop that shows the ghost
# without a black square: without one the program opens its bubble to say so, and every state
# would be "bubble open".
# Every line says whether a tray host and a compositor held the display and the load average.
# Not a test: it prints figures and asserts nothing.
# Each display has a session bus of its own, as a desktop has (without one, the first call to
# it would start one and the program would pay for it).
# Usage: bash bench/lean.sh [seconds per state] [rounds]   (after bash scripts/build.sh linux)
# With 0 seconds per state only the start is measured, which allows many rounds.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_PER_STATE=${1:-10}
ROUNDS=${2:-3}
EXE=${VELORIN_EXE:-build/linux/velorin}  # VELORIN_EXE: another build of the program, to compare
PAGES=build/linux/pages
OUT=build/linux/bench
BACKEND=build/linux/velorin_stand_in_backend
[ -x "$EXE" ] || { echo "build the program first: bash scripts/build.sh linux" >&2; exit 1; }
[ -x "$BACKEND" ] || { echo "build the stand-in backend first: bash scripts/build.sh linux" >&2; exit 1; }
mkdir -p "$OUT"
# shellcheck disable=SC2046
g++ -std=c++20 -O2 -o "$OUT/floor_host" bench/floor_host.cpp $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)
g++ -std=c++20 -O2 -o "$OUT/drawn_probe" bench/drawn_probe.cpp -lX11
g++ -std=c++20 -O2 -o "$OUT/pointer_mover" bench/pointer_mover.cpp -lX11 -lXtst
g++ -std=c++20 -O2 -o "$OUT/selection_owned" bench/selection_owned.cpp -lX11
g++ -std=c++20 -O2 -o "$OUT/black_backdrop" bench/black_backdrop.cpp -lX11
for tool in trayer xcompmgr xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: bash scripts/setup-deps.sh" >&2; exit 1; }
done
# shellcheck disable=SC2046
g++ -std=c++20 -O2 -o "$OUT/power_profiles_stub" bench/power_profiles_stub.cpp $(pkg-config --cflags --libs gio-2.0)
HZ=$(getconf CLK_TCK)
WORK=$(mktemp -d)
chmod 700 "$WORK"
STARTED=()  # every process this script starts, stopped on any exit
stop_all() {
  local p
  for p in "${STARTED[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${STARTED[@]}"; do wait "$p" 2>/dev/null || true; done
  STARTED=()
}
BACKEND_PID=""
trap 'stop_all; [ -n "$BACKEND_PID" ] && { kill "$BACKEND_PID" 2>/dev/null; wait "$BACKEND_PID" 2>/dev/null; }; rm -rf "$WORK"' EXIT
say() { echo "$*"; echo "$*" >>"$WORK/results"; }  # a figure, on screen and kept for the means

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
load() { cut -d' ' -f1 /proc/loadavg; }  # the load average over the last minute
wait_for() {  # tries seconds command...: until the command succeeds
  local tries=$(( $1 * 10 )); shift
  for _ in $(seq 1 "$tries"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

# The stand-in backend, for the whole run: it answers every question with a short text.
"$BACKEND" >"$WORK/backend" 2>/dev/null &
BACKEND_PID=$!
wait_for 10 grep -q '^VELORIN_BACKEND_URL=' "$WORK/backend" || { echo "the stand-in backend did not start" >&2; exit 1; }
BACKEND_URL=$(sed -n 's/^VELORIN_BACKEND_URL=//p' "$WORK/backend")

ask() {  # display log: asks the program a question through its prompt, until it has answered
  local display=$1 log=$2 _
  for _ in 1 2 3; do
    DISPLAY=$display xdotool key super+alt+space
    sleep 1
    DISPLAY=$display xdotool type --delay 15 "bonjour"
    DISPLAY=$display xdotool key Return
    wait_for 20 grep -q "question (texte) via" "$log" && return 0
  done
  echo "the program never answered the bench's question on $display" >&2
  return 1
}

# One state: "name state native% web% uss pss web-processes tray=yes|no load=L" (CPU over the
# state's seconds, web memory at its end, whether a tray host held the display, the load average).
measure() {  # name state display pid fifo
  local name=$1 state=$2 display=$3 pid=$4 fifo=$5 mover=""
  if [ "$state" = following ]; then
    # 60 moves a second; the bare host gets each move through its pipe as the page's "pointer" event.
    DISPLAY=$display "$OUT/pointer_mover" 1<>"$fifo" &
    mover=$!
  fi
  sleep 1
  local webs; webs=$(web_pids "$pid" | tr '\n' ' ')
  local n0 w0 n1 w1
  # shellcheck disable=SC2086
  n0=$(ticks "$pid"); w0=$(ticks $webs)
  sleep "$SECONDS_PER_STATE"
  # shellcheck disable=SC2086
  n1=$(ticks "$pid"); w1=$(ticks $webs)
  [ -n "$mover" ] && { kill "$mover"; wait "$mover" 2>/dev/null || true; }
  # shellcheck disable=SC2086
  read -r uss pss < <(mem $webs)
  local tray=no compositor=no
  DISPLAY=$display "$OUT/selection_owned" && tray=yes
  DISPLAY=$display "$OUT/selection_owned" _NET_WM_CM_S && compositor=yes
  echo "$name $state $(awk -v a=$((n1-n0)) -v b=$((w1-w0)) -v h="$HZ" -v s="$SECONDS_PER_STATE" \
    'BEGIN{printf "%.2f %.2f", 100*a/h/s, 100*b/h/s}') $uss $pss $(echo $webs | wc -w) tray=$tray load=$(load) compositor=$compositor"
}

run_one() {  # name mode(normal|bubble|saver) command...
  local name=$1 mode=$2; shift 2
  local n=$(( 200 + RANDOM % 300 ))
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$(( n + 1 )); done
  # A black root: the probe sees the first frame the page draws.
  Xvfb ":$n" -screen 0 1920x1080x24 -br -nolisten tcp >/dev/null 2>&1 &
  STARTED+=($!)
  wait_for 10 env DISPLAY=":$n" xdpyinfo || { echo "no virtual display" >&2; return 1; }
  # A private system bus: in power saver it carries a power-profiles daemon that reports "power-saver".
  local bus="unix:path=$WORK/system-bus-$n"
  dbus-daemon --session --nofork --nopidfile --address="$bus" >/dev/null 2>&1 &
  STARTED+=($!)
  wait_for 10 env DBUS_SESSION_BUS_ADDRESS="$bus" gdbus call --session --dest org.freedesktop.DBus \
    --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.GetId
  local session="unix:path=$WORK/session-bus-$n"
  dbus-daemon --session --nofork --nopidfile --address="$session" >/dev/null 2>&1 &
  STARTED+=($!)
  wait_for 10 env DBUS_SESSION_BUS_ADDRESS="$session" gdbus call --session --dest org.freedesktop.DBus \
    --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.GetId
  if [ "$mode" = saver ]; then
    DBUS_SYSTEM_BUS_ADDRESS="$bus" "$OUT/power_profiles_stub" >/dev/null 2>&1 &
    STARTED+=($!)
    wait_for 10 sh -c "DBUS_SESSION_BUS_ADDRESS='$bus' gdbus call --session --dest org.freedesktop.DBus \
      --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.NameHasOwner net.hadess.PowerProfiles | grep -q true"
  fi
  DISPLAY=":$n" "$OUT/black_backdrop"  # else the compositor's first paint turns the root grey
  DISPLAY=":$n" xcompmgr >/dev/null 2>&1 &
  STARTED+=($!)
  wait_for 10 env DISPLAY=":$n" "$OUT/selection_owned" _NET_WM_CM_S || echo "the compositor did not start on :$n" >&2
  local fifo="$WORK/moves-$n"
  rm -f "$fifo"
  mkfifo "$fifo"
  # The tray host, at the top edge (the probe does not look there).
  DISPLAY=":$n" trayer --edge top --align right --height 24 --widthtype request --SetDockType true >/dev/null 2>&1 &
  STARTED+=($!)
  wait_for 10 env DISPLAY=":$n" "$OUT/selection_owned" || echo "the tray host did not start on :$n" >&2
  local top=32
  # Already welcomed: the first-run intro would add its own drawing to the figures. For the
  # bubble state, signed in to the stand-in backend, which it asks.
  local home="$WORK/home-$name-$n"
  mkdir -p "$home/.config/Velorin"
  chmod 700 "$home" "$home/.config" "$home/.config/Velorin"
  : >"$home/.config/Velorin/onboarded"
  if [ "$mode" = bubble ]; then
    printf 'tok-abc.123' >"$home/.config/Velorin/session"
    chmod 600 "$home/.config/Velorin/session"
  fi
  DISPLAY=":$n" "$OUT/drawn_probe" 30 "$top" >"$WORK/drawn-$n" &
  local probe=$!
  STARTED+=("$probe")
  HOME="$home" XDG_RUNTIME_DIR="$WORK" DISPLAY=":$n" DBUS_SYSTEM_BUS_ADDRESS="$bus" \
    DBUS_SESSION_BUS_ADDRESS="$session" VELORIN_BACKEND_URL="$BACKEND_URL" \
    FLOOR_POINTER_FIFO="$fifo" "$@" >/dev/null 2>&1 &
  local pid=$!
  STARTED+=("$pid")
  wait "$probe" 2>/dev/null || true
  local tray=no compositor=no
  DISPLAY=":$n" "$OUT/selection_owned" && tray=yes
  DISPLAY=":$n" "$OUT/selection_owned" _NET_WM_CM_S && compositor=yes
  [ "$mode" != saver ] && say "$name start $(cat "$WORK/drawn-$n") tray=$tray load=$(load) compositor=$compositor"
  if [ "$SECONDS_PER_STATE" -gt 0 ]; then
  sleep 3  # the first frames after the ghost appears
  case "$mode" in
    saver) say "$(measure "$name" saver ":$n" "$pid" "$fifo")" ;;
    bubble)
      # The program answers a question; the bare host is handed a bubble.
      if [ "$name" = floor ]; then echo answer >"$fifo"; else ask ":$n" "$home/.local/share/Velorin/state/velorin.log" || true; fi
      say "$(measure "$name" bubble ":$n" "$pid" "$fifo")" ;;
    *)
      say "$(measure "$name" idle ":$n" "$pid" "$fifo")"
      say "$(measure "$name" following ":$n" "$pid" "$fifo")" ;;
  esac
  fi
  local webs; webs=$(web_pids "$pid")
  stop_all
  # shellcheck disable=SC2086
  [ -n "$webs" ] && { kill $webs 2>/dev/null || true; }
  return 0
}

for _round in $(seq 1 "$ROUNDS"); do
  run_one program normal "$EXE"
  run_one floor normal "$OUT/floor_host" "$(realpath "$PAGES")"
  run_one program bubble "$EXE"
  run_one floor bubble "$OUT/floor_host" "$(realpath "$PAGES")"
  if [ "$SECONDS_PER_STATE" -gt 0 ]; then
    run_one program saver "$EXE"
    run_one floor saver "$OUT/floor_host" "$(realpath "$PAGES")" saver
  fi
done

echo
echo "mean over $ROUNDS rounds (CPU in % of a core; web side memory in MB; start to ghost drawn in ms; load average at the end $(load))"
awk '
  # A compositor that died during a run leaves the program with its no-compositor notice
  # open: such lines are shown above but kept out of the means.
  /compositor=no/ { skipped++; next }
  $2 == "start" { k = $1 " " $4; if ($3 >= 0) { t[k] += $3; tn[k]++ } ; next }
  # Kept apart by the tray state actually measured: a tray host that failed to start turns
  # a round of idle or following into a bubble-open one, and it is counted as such.
  { k = $1 " " $2 " " $8; n[k]++; c[k] += $3; w[k] += $4; u[k] += $5; p[k] += $6; wp[k] += $7
    sub(/^load=/, "", $9); l[k] += $9 }
  END {
    split("idle following bubble saver", states, " ")
    split("tray=yes tray=no", trays, " ")
    for (i = 1; i <= 4; i++) for (j = 1; j <= 2; j++) {
      st = states[i]; s = "program " st " " trays[j]; f = "floor " st " " trays[j]
      if (!n[s] || !n[f]) continue
      ws = w[s]/n[s]; wf = w[f]/n[f]; us = u[s]/n[s]; uf = u[f]/n[f]; ps = p[s]/n[s]; pf = p[f]/n[f]
      printf "%-10s native %.2f vs %.2f (%+.2f)  web %.2f vs %.2f (%.2fx)  USS %.0f vs %.0f (%.2fx)  PSS %.0f vs %.0f (%.2fx)  web processes %.0f vs %.0f  %s (%d+%d runs)  load %.1f\n",
        st, c[s]/n[s], c[f]/n[f], c[s]/n[s]-c[f]/n[f], ws, wf, (wf>0?ws/wf:0),
        us/1024, uf/1024, (uf>0?us/uf:0), ps/1024, pf/1024, (pf>0?ps/pf:0),
        wp[s]/n[s], wp[f]/n[f], trays[j], n[s], n[f], (l[s]+l[f])/(n[s]+n[f])
    }
    if (skipped) printf "%d line(s) without a compositor left out of the means\n", skipped
    split("tray=yes tray=no", trays, " ")
    for (i = 1; i <= 2; i++) {
      s = "program " trays[i]; f = "floor " trays[i]
      if (tn[s] && tn[f])
        printf "start to ghost drawn (%s) %.0f vs %.0f ms (%.2fx)\n", trays[i], t[s]/tn[s], t[f]/tn[f],
          (t[s]/tn[s]) / (t[f]/tn[f])
    }
  }' "$WORK/results"

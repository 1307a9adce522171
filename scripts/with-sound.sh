#!/usr/bin/env bash
# Runs a command with a private PulseAudio server (a silent speaker and a silent
# microphone) as its sound system; the server ends with the command.
set -euo pipefail
dir="$(mktemp -d "${TMPDIR:-/tmp}/velorin-sound-XXXXXX")"
cat > "$dir/pa.conf" <<CONF
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/native
load-module module-null-sink sink_name=speaker rate=48000 channels=2 format=float32le
load-module module-null-source source_name=mic rate=44100 channels=2 format=s16le
set-default-sink speaker
set-default-source mic
CONF
HOME="$dir" XDG_RUNTIME_DIR="$dir" PULSE_RUNTIME_PATH="$dir/runtime" DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/no-bus" \
  pulseaudio -n -F "$dir/pa.conf" --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
  >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$dir"' EXIT
for _ in $(seq 1 200); do
  [ -S "$dir/native" ] && break
  sleep 0.05
done
export PULSE_SERVER="unix:$dir/native"
"$@"

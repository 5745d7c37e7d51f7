#!/usr/bin/env bash
# Runs the program as a screen reader meets it: a private X display, a private
# D-Bus session with the desktop's accessibility bus, the program with Qt's
# bridge on, and a reader (check.py) asking the bus from outside the process.
# Everything started here is stopped here, also when a check fails.
# Usage: bus.sh KELVRA KELVRA_ADMIN [check.py options, e.g. --dump FILE]
set -euo pipefail

kelvra=$1
admin=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
# The distribution's Python: pyatspi is a Debian package, not a pip one.
python=/usr/bin/python3

for tool in Xvfb dbus-daemon /usr/libexec/at-spi-bus-launcher "$python"; do
  if ! command -v "$tool" >/dev/null; then
    echo "bus.sh: $tool is missing; run scripts/bootstrap" >&2
    exit 1
  fi
done
if ! "$python" -c 'import pyatspi' 2>/dev/null; then
  echo "bus.sh: python3-pyatspi is missing; run scripts/bootstrap" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvra-bus.XXXXXX")
pids=()

# Every process this run started, children (the accessibility bus and its
# registry, started by the launcher) before their parents.
descendants() {
  local pid=$1 child
  for child in $(ps -o pid= --ppid "$pid" 2>/dev/null); do
    descendants "$child"
  done
  echo "$pid"
}

cleanup() {
  local status=$? all=() pid i
  # The program first, the display last.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    all+=($(descendants "${pids[i]}"))
  done
  for pid in "${all[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${all[@]}"; do
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state XDG_CACHE_HOME=$work/cache
export HOME=$work/home
mkdir -p "$HOME"

# A display of our own; Xvfb picks a free number and tells it.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "bus.sh: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$work/display")

# The session bus, then the accessibility bus beside it.
dbus-daemon --session --nofork --print-address=4 4>"$work/dbus-address" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  [ -s "$work/dbus-address" ] && break
  sleep 0.1
done
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/dbus-address")
/usr/libexec/at-spi-bus-launcher --launch-immediately --a11y=1 >"$work/launcher.log" 2>&1 &
pids+=($!)

# A small store of the demo's documents, lists and pages.
"$admin" demo --store "$work/store" >/dev/null 2>&1
printf '[Connection]\nDriver=sqlite\nStore=%s\n' "$work/store" >"$work/kelvra.ini"

QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 \
  "$kelvra" --config "$work/kelvra.ini" >"$work/kelvra.log" 2>&1 &
kelvra_pid=$!
pids+=($kelvra_pid)

if ! "$python" "${CHECK:-$here/check.py}" --pid "$kelvra_pid" "$@"; then
  echo "--- the program's output:" >&2
  tail -n 40 "$work/kelvra.log" >&2
  exit 1
fi

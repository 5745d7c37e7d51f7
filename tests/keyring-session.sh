#!/usr/bin/env bash
# Runs a test in a private D-Bus session with a Secret Service of its own
# (gnome-keyring, its login keyring made and unlocked at start) and throwaway
# data, configuration and runtime folders, so that the user's own keyring and
# settings are never touched. Everything it starts ends with it, also when the
# test fails.
# Usage: keyring-session.sh COMMAND [ARGS...]
set -euo pipefail

if [ -z "${KELVRA_KEYRING_SESSION:-}" ]; then
  # The bus ends, and with it whatever is left on it, when the command has ended.
  exec env KELVRA_KEYRING_SESSION=1 dbus-run-session -- "$0" "$@"
fi
command -v gnome-keyring-daemon >/dev/null || { echo "keyring-session: gnome-keyring is missing (scripts/bootstrap installs it)" >&2; exit 1; }

home=$(mktemp -d "${TMPDIR:-/tmp}/kelvra-keyring.XXXXXX")
keyring=
cleanup() {
  if [ -n "$keyring" ]; then
    kill "$keyring" 2>/dev/null || true
    wait "$keyring" 2>/dev/null || true
  fi
  rm -rf "$home"
}
trap cleanup EXIT
mkdir -m 700 "$home/run" "$home/data" "$home/config"
export XDG_RUNTIME_DIR=$home/run XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config
# No desktop named: QtKeychain goes to the Secret Service rather than looking for KWallet.
export XDG_CURRENT_DESKTOP=

# A password on standard input creates the login keyring and unlocks it; an empty
# one makes none (gnome-keyring 42), and the keyring would then ask on a display.
printf 'kelvra-test' | gnome-keyring-daemon --foreground --unlock --components=secrets >"$home/keyring.log" 2>&1 &
keyring=$!
ready=
for _ in $(seq 200); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
       string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
    ready=1
    break
  fi
  kill -0 "$keyring" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$ready" ]; then
  echo "keyring-session: the Secret Service did not start" >&2
  cat "$home/keyring.log" >&2
  exit 1
fi

status=0
"$@" || status=$?
exit $status

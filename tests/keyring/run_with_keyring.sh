#!/usr/bin/env bash
# Runs the credential-store test binary in three prepared situations: an unlocked keyring on a
# private session bus, no session bus at all, and a bus that never answers. Everything lives in a
# temporary home, so the user's own keyring is never touched.
set -euo pipefail

binary="$1"
shift

for tool in dbus-run-session gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "run_with_keyring: $tool is missing; skipping" >&2
    exit 77
  fi
done

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/runtime"
chmod 700 "$scratch/runtime"

# A clean desktop-less environment so the keychain picks the secret-service backend.
common_env=(
  -u DISPLAY -u WAYLAND_DISPLAY -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION
  -u DBUS_SESSION_BUS_ADDRESS -u OPENAI_API_KEY
  HOME="$scratch/home"
  XDG_DATA_HOME="$scratch/home/.local/share"
  XDG_CONFIG_HOME="$scratch/home/.config"
  XDG_CACHE_HOME="$scratch/home/.cache"
  XDG_RUNTIME_DIR="$scratch/runtime"
  TALLYVANE_HOME="$scratch/home/tallyvane"
)

status=0

echo "== private keyring"
env "${common_env[@]}" TALLYVANE_KEYRING_TEST=private \
  dbus-run-session -- bash -c '
    # Creates and unlocks a "login" keyring with this password. Kept in the foreground as our
    # child, so it is stopped and reaped here rather than left to the session bus.
    echo -n tallyvane-test | gnome-keyring-daemon --foreground --unlock --components=secrets \
      >/dev/null &
    daemon=$!
    for _ in $(seq 100); do
      if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
          org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null \
          | grep -q "boolean true"; then
        break
      fi
      sleep 0.1
    done
    binary="$1"
    shift
    # The locked-keyring case runs last, on its own: it leaves the keyring locked.
    "$binary" --gtest_filter="KeyringIntegrationTest.*:CanaryScanTest.*" "$@" \
      && "$binary" --gtest_filter="LockedKeyringTest.*" "$@"
    result=$?
    kill "$daemon" 2>/dev/null
    wait "$daemon" 2>/dev/null
    exit "$result"
  ' keyring "$binary" "$@" || status=1

echo "== no secret service"
env "${common_env[@]}" TALLYVANE_KEYRING_TEST=absent \
  DBUS_SESSION_BUS_ADDRESS="unix:path=$scratch/no-such-bus" \
  "$binary" --gtest_filter='NoSecretServiceTest.*' "$@" || status=1

echo "== secret service that never answers"
env "${common_env[@]}" TALLYVANE_KEYRING_TEST=hung \
  "$binary" --gtest_filter='HungSecretServiceTest.*' "$@" || status=1

exit "$status"

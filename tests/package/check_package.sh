#!/usr/bin/env bash
# Checks the desktop files, the `cmake --install` layout and the Debian package of a build.
#   tests/package/check_package.sh BUILD_DIR
# The tools come from scripts/install-deps (desktop-file-utils, appstream, dpkg-dev, lintian).
set -euo pipefail

build_dir="$(cd "${1:?usage: check_package.sh BUILD_DIR}" && pwd)"
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
app_id="com.brenmoor.Tallyvane"

for tool in desktop-file-validate appstreamcli dpkg-deb dpkg-shlibdeps lintian cpack readelf; do
  if ! command -v "$tool" > /dev/null; then
    echo "check_package: $tool is missing; run scripts/install-deps" >&2
    exit 1
  fi
done

work="$(mktemp -d "${TMPDIR:-/tmp}/tallyvane-package.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() {
  echo "check_package: $*" >&2
  exit 1
}

echo "== desktop entry and metainfo"
desktop-file-validate "$source_dir/data/$app_id.desktop"
appstreamcli validate --no-net --explain "$build_dir/data/$app_id.metainfo.xml"

echo "== cmake --install layout"
cmake --install "$build_dir" --prefix "$work/prefix" > /dev/null
for path in \
  bin/tallyvane \
  lib/tallyvane/modules/tallyvane-pages.so \
  "share/applications/$app_id.desktop" \
  "share/metainfo/$app_id.metainfo.xml" \
  "share/icons/hicolor/scalable/apps/$app_id.svg" \
  "share/icons/hicolor/256x256/apps/$app_id.png" \
  share/man/man1/tallyvane.1.gz \
  share/doc/tallyvane/copyright; do
  [[ -e "$work/prefix/$path" ]] || fail "cmake --install did not write $path"
done
# The installed program answers without a display.
version="$(env -u DISPLAY -u WAYLAND_DISPLAY "$work/prefix/bin/tallyvane" --version)"
[[ "$version" == "Tallyvane "* ]] || fail "installed tallyvane --version printed '$version'"

# The first frame must not wait for the pages' libraries: the program itself links none of them.
needed="$(readelf -d "$work/prefix/bin/tallyvane" | grep NEEDED || true)"
for heavy in libcurl libqt6keychain libQCustomPlot libQt6PrintSupport libQt6Network libsqlite3; do
  if grep -q "$heavy" <<< "$needed"; then
    fail "bin/tallyvane links $heavy, which belongs in the pages library"
  fi
done
readelf -d "$work/prefix/lib/tallyvane/modules/tallyvane-pages.so" | grep -q 'libcurl' ||
  fail "the pages library does not link libcurl; is it the right file?"

# The installed program finds its pages library: the database, which that library initialises after
# the first frame, appears in the home folder.
home="$work/home"
env -u DISPLAY -u WAYLAND_DISPLAY -u TALLYVANE_DB_PATH QT_QPA_PLATFORM=offscreen TALLYVANE_HOME="$home" \
  TALLYVANE_YAHOO_BASE_URL=http://127.0.0.1:9 OPENAI_BASE_URL=http://127.0.0.1:9 \
  "$work/prefix/bin/tallyvane" > "$work/run.log" 2>&1 &
run_pid=$!
for _ in $(seq 1 200); do
  [[ -f "$home/data/portfolio_app.db" ]] && break
  kill -0 "$run_pid" 2> /dev/null || break
  sleep 0.1
done
kill "$run_pid" 2> /dev/null || true
wait "$run_pid" 2> /dev/null || true
[[ -f "$home/data/portfolio_app.db" ]] ||
  { cat "$work/run.log" >&2; fail "the installed program did not load its pages library"; }

echo "== Debian package"
cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/deb" > "$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb="$(find "$work/deb" -maxdepth 1 -name 'tallyvane_*_amd64.deb' | head -n 1)"
[[ -n "$deb" ]] || fail "no tallyvane_<version>_amd64.deb was written"

info="$(dpkg-deb --info "$deb")"
echo "$info"
grep -q '^ Package: tallyvane$' <<< "$info" || fail "control file names no package tallyvane"
# Dependencies come from dpkg-shlibdeps, so the libraries the binary links must be there.
for dependency in libqt6widgets6 libc6 libstdc++6; do
  grep -E '^ Depends:' <<< "$info" | grep -q "$dependency" || fail "Depends lacks $dependency"
done

contents="$(dpkg-deb --contents "$deb")"
for path in \
  ./usr/bin/tallyvane \
  ./usr/lib/tallyvane/modules/tallyvane-pages.so \
  "./usr/share/applications/$app_id.desktop" \
  "./usr/share/icons/hicolor/scalable/apps/$app_id.svg" \
  "./usr/share/metainfo/$app_id.metainfo.xml"; do
  grep -qF " $path" <<< "$contents" || fail "the package lacks $path"
done

echo "== lintian"
lintian_out="$(lintian --no-cfg "$deb" 2>&1 | grep -v 'running with root privileges' || true)"
[[ -z "$lintian_out" ]] || echo "$lintian_out"
if grep -q '^E: ' <<< "$lintian_out"; then
  fail "lintian reports errors"
fi
echo "check_package: all checks passed"

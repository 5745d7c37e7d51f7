#!/bin/sh
# The .deb: built by cpack from the build folder, its files and dependencies
# listed, and its programs run from the unpacked tree.
# Usage: package_contents.sh BUILD_DIR VERSION
set -eu
build=$1
version=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "package: $*" >&2; exit 1; }

cd "$build"
cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$out"/kelvra_"$version"_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no kelvra_${version}_*.deb in $(ls "$out")"

dpkg-deb -c "$deb" | awk '{ print $NF }' >"$out/files"
for f in ./usr/bin/Kelvra ./usr/bin/kelvra-admin ./usr/bin/kelvra-scan \
         ./usr/share/applications/kelvra.desktop \
         ./usr/share/icons/hicolor/scalable/apps/kelvra.svg \
         ./usr/share/icons/hicolor/256x256/apps/kelvra.png \
         ./usr/share/metainfo/kelvra.metainfo.xml \
         ./usr/share/kelvra/mssql/; do
    grep -qx -- "$f" "$out/files" || fail "missing $f"
done
grep -q '^\./usr/share/kelvra/mssql/.*\.sql$' "$out/files" || fail "no server scripts"

# Computed from the executables, plus the plugins Qt loads at run time.
depends=$(dpkg-deb -f "$deb" Depends)
for d in libc6 libqt6core6 libqt6widgets6 libqt6sql6 libqt6sql6-sqlite qt6-qpa-plugins libsane1; do
    echo "$depends" | tr ',' '\n' | grep -q "^ *$d\( \|$\)" || fail "Depends lacks $d: $depends"
done

dpkg-deb -x "$deb" "$out/root"
bin="$out/root/usr/bin"
# Without any display at all.
got=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin/Kelvra" --version)
[ "$got" = "Kelvra $version" ] || fail "Kelvra --version said: $got"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin/Kelvra" --help | grep -q -- '--config' || fail "Kelvra --help"
got=$("$bin/kelvra-admin" --version)
[ "$got" = "kelvra-admin $version" ] || fail "kelvra-admin --version said: $got"
# The stripped program still carries its version for the self-update.
"$bin/kelvra-admin" --store "$out/store" publish "$bin/Kelvra" | grep -q "$version" || fail "the packaged program carries no version"
got=$("$bin/kelvra-scan" --version)
[ "$got" = "kelvra-scan $version" ] || fail "kelvra-scan --version said: $got"
# Only the scanner helper loads SANE: a back end that hangs or crashes cannot take the program along.
if readelf -d "$bin/Kelvra" | grep NEEDED | grep -q libsane; then fail "Kelvra links SANE"; fi
readelf -d "$bin/kelvra-scan" | grep NEEDED | grep -q libsane || fail "kelvra-scan does not link SANE"
# The admin command stands without the widgets library.
if readelf -d "$bin/kelvra-admin" | grep NEEDED | grep -q Widgets; then fail "kelvra-admin links Qt Widgets"; fi

# The desktop entry starts the packaged program, and names its window class.
entry="$out/root/usr/share/applications/kelvra.desktop"
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
[ -x "$bin/$exec_name" ] || fail "Exec=$exec_name is not in the package"
grep -qx 'StartupWMClass=Kelvra' "$entry" || fail "no StartupWMClass"
echo "package: $(basename "$deb") ok"

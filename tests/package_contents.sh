#!/bin/sh
# The .deb: built by cpack from the build folder, its files and dependencies
# listed, and its programs run from the unpacked tree.
# Usage: package_contents.sh BUILD_DIR VERSION APP_ID
set -eu
build=$1
version=$2
app_id=$3
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "package: $*" >&2; exit 1; }

cd "$build"
cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$out"/kelvra_"$version"_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no kelvra_${version}_*.deb in $(ls "$out")"

dpkg-deb -c "$deb" | awk '{ print $NF }' >"$out/files"
for f in ./usr/bin/Kelvra ./usr/bin/kelvra-admin ./usr/libexec/kelvra/kelvra-scan \
         "./usr/share/applications/$app_id.desktop" \
         ./usr/share/icons/hicolor/scalable/apps/kelvra.svg \
         ./usr/share/icons/hicolor/256x256/apps/kelvra.png \
         "./usr/share/metainfo/$app_id.metainfo.xml" \
         ./usr/share/doc/kelvra/copyright ./usr/share/doc/kelvra/changelog.gz \
         ./usr/share/man/man1/Kelvra.1.gz ./usr/share/man/man1/kelvra-admin.1.gz \
         ./usr/share/kelvra/mssql/ \
         ./usr/lib/systemd/system/kelvra-backup.service ./usr/lib/systemd/system/kelvra-backup.timer \
         ./etc/kelvra/backup.conf; do
    grep -qx -- "$f" "$out/files" || fail "missing $f"
done
grep -q '^\./usr/share/kelvra/mssql/.*\.sql$' "$out/files" || fail "no server scripts"
# The backups' settings survive an upgrade the administrator did not ask to change them in.
dpkg-deb -I "$deb" conffiles | grep -qx /etc/kelvra/backup.conf || fail "backup.conf is not a conffile"
# No user runs the scanner helper: it is not on the PATH.
if grep -qx -- ./usr/bin/kelvra-scan "$out/files"; then fail "kelvra-scan in /usr/bin"; fi

# Computed from the executables, plus the plugins Qt loads at run time.
depends=$(dpkg-deb -f "$deb" Depends)
for d in libc6 libqt6core6 libqt6widgets6 libqt6sql6 libqt6sql6-sqlite libpq5 qt6-qpa-plugins libsane1 libqt6keychain1 libsecret-1-0; do
    echo "$depends" | tr ',' '\n' | grep -q "^ *$d\( \|$\)" || fail "Depends lacks $d: $depends"
done
# What a default installation brings for the server engines and text recognition.
recommends=$(dpkg-deb -f "$deb" Recommends)
for d in postgresql-client libqt6sql6-odbc tdsodbc tesseract-ocr tesseract-ocr-rus tesseract-ocr-eng; do
    echo "$recommends" | tr ',' '\n' | grep -q "^ *$d\( \|$\)" || fail "Recommends lacks $d: $recommends"
done
maintainer=$(dpkg-deb -f "$deb" Maintainer)
echo "$maintainer" | grep -q '^[^<]*[^ <][^<]* <[^@<>]*@[^@<>]*\.[^@<>]*>$' || fail "Maintainer is not a name and an address: $maintainer"
case "$maintainer" in *@localhost*|*.localdomain'>') fail "Maintainer at a local host: $maintainer" ;; esac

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
helper="$out/root/usr/libexec/kelvra/kelvra-scan"
got=$("$helper" --version)
[ "$got" = "kelvra-scan $version" ] || fail "kelvra-scan --version said: $got"
# Only the scanner helper loads SANE: a back end that hangs or crashes cannot take the program along.
if readelf -d "$bin/Kelvra" | grep NEEDED | grep -q libsane; then fail "Kelvra links SANE"; fi
readelf -d "$helper" | grep NEEDED | grep -q libsane || fail "kelvra-scan does not link SANE"
# The admin command stands without the widgets library.
if readelf -d "$bin/kelvra-admin" | grep NEEDED | grep -q Widgets; then fail "kelvra-admin links Qt Widgets"; fi

# The desktop entry starts the packaged program, and names its window class.
entry="$out/root/usr/share/applications/$app_id.desktop"
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
[ -x "$bin/$exec_name" ] || fail "Exec=$exec_name is not in the package"
grep -qx 'StartupWMClass=Kelvra' "$entry" || fail "no StartupWMClass"
# One application id: the AppStream component, the entry it launches, and the id the program gives its windows.
metainfo="$out/root/usr/share/metainfo/$app_id.metainfo.xml"
grep -q "<id>$app_id</id>" "$metainfo" || fail "the AppStream id is not $app_id"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" || fail "AppStream launches another entry"
grep -q "<release version=\"$version\"" "$metainfo" || fail "AppStream has no release $version"
strings -e l "$bin/Kelvra" | grep -qx "$app_id" || fail "the program does not carry the application id $app_id"

# Debian's documents: the changelog's entry is this version, compressed without a name or time;
# the manual pages are those of the packaged commands.
changelog="$out/root/usr/share/doc/kelvra/changelog.gz"
zcat "$changelog" | head -n 1 | grep -q "^kelvra ($version) " || fail "changelog entry is not $version"
# gzip -9n: no file name, no time, best compression.
[ "$(od -An -tx1 -N10 "$changelog" | tr -d ' \n')" = 1f8b0800000000000203 ] || fail "changelog.gz is not compressed with gzip -9n"
head -n 1 "$out/root/usr/share/doc/kelvra/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    || fail "the copyright file is not machine-readable"
for page in Kelvra kelvra-admin; do
    zcat "$out/root/usr/share/man/man1/$page.1.gz" | grep -qF -- '\-\-config' || fail "the manual page of $page lacks --config"
done
# Debian's package checker and the AppStream validator find nothing to warn about
# (the README explains what they only remark on).
if command -v lintian >/dev/null; then
    lintian --fail-on error,warning "$deb" >"$out/lintian.log" 2>&1 || { cat "$out/lintian.log" >&2; fail "lintian"; }
fi
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$metainfo" >"$out/appstream.log" 2>&1 || { cat "$out/appstream.log" >&2; fail "appstreamcli validate"; }
fi
echo "package: $(basename "$deb") ok"

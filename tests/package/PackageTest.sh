#!/usr/bin/env bash
# Builds the Debian package, unpacks it into a scratch root and runs the installed programs
# from there: the version, a download from a loopback server, the installed completion.
#   PackageTest.sh SOURCE-DIR VERSION
set -euo pipefail
top=$1
version=$2
here=$(cd "$(dirname "$0")" && pwd)

scratch=$(mktemp -d)
server=
cleanup() {
  # the test's own status stands, whatever the stopped server's is
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The test's own home: nothing reaches the user's files.
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config XDG_DATA_HOME=$scratch/home/.local/share
export ZARVO_HOME=$scratch/home/zarvo ZARVO_CONFIG_DIR=$scratch/home/config
export XDG_RUNTIME_DIR=$scratch/runtime
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# the Release build carries no sanitizer
unset ASAN_OPTIONS UBSAN_OPTIONS

deb=$("$top/scripts/package.sh")
[ -f "$deb" ] || fail "no package: $deb"
root=$scratch/root
dpkg -x "$deb" "$root"

# What the package holds.
for f in usr/bin/zarvo usr/bin/zarvo-cli \
         usr/share/zarvo/mirrors.lst usr/share/zarvo/icons/zarvo.svg \
         usr/share/applications/zarvo.desktop \
         usr/share/metainfo/org.zarvo.Zarvo.metainfo.xml \
         usr/share/icons/hicolor/scalable/apps/zarvo.svg \
         usr/share/icons/hicolor/16x16/apps/zarvo.png usr/share/icons/hicolor/48x48/apps/zarvo.png \
         usr/share/icons/hicolor/256x256/apps/zarvo.png \
         usr/share/man/man1/zarvo.1.gz usr/share/man/man1/zarvo-cli.1.gz \
         usr/share/bash-completion/completions/zarvo-cli \
         usr/share/doc/zarvo/copyright usr/share/doc/zarvo/changelog.gz; do
  [ -f "$root/$f" ] || fail "the package lacks $f"
done
ls "$root/usr/share/zarvo/Translations/"* >/dev/null || fail "the package lacks the translations"
file "$root/usr/share/icons/hicolor/48x48/apps/zarvo.png" | grep -q "48 x 48" ||
  fail "the 48x48 icon is not 48x48"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libcurl libqt6core6 libqt6widgets6 libqt6dbus6 qt6-qpa-plugins; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

# The desktop entry: valid, and claims ftp links but never web links.
entry=$root/usr/share/applications/zarvo.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate refuses the desktop entry"
grep -q '^MimeType=.*x-scheme-handler/ftp;' "$entry" || fail "the desktop entry does not take ftp links"
! grep -qE 'x-scheme-handler/https?;' "$entry" || fail "the desktop entry takes web links"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.zarvo.Zarvo.metainfo.xml" >&2 ||
  fail "appstreamcli refuses the metainfo"
grep -q "release version=\"$version\"" "$root/usr/share/metainfo/org.zarvo.Zarvo.metainfo.xml" ||
  fail "the metainfo does not name version $version"
zcat "$root/usr/share/man/man1/zarvo-cli.1.gz" | grep -q "zarvo-cli $version" ||
  fail "the manual page does not name version $version"

# No errors from lintian.
lintian --fail-on error --no-tag-display-limit "$deb" >&2 || fail "lintian reports errors"

# The installed programs.
[ "$("$root/usr/bin/zarvo-cli" --version)" = "zarvo-cli $version" ] || fail "zarvo-cli --version"
[ "$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/zarvo" --version)" = "zarvo $version" ] ||
  fail "zarvo --version"

files=$scratch/served
mkdir -p "$files"
head -c 3000000 /dev/urandom >"$files/file.bin"
python3 "$here/RangeServer.py" "$files" "$scratch/port" &
server=$!
for _ in $(seq 600); do
  [ -f "$scratch/port" ] && break
  kill -0 "$server" 2>/dev/null || fail "the loopback server did not start"
  sleep 0.1
done
port=$(cat "$scratch/port")
"$root/usr/bin/zarvo-cli" -q -s 4 -d "$scratch/out" "http://127.0.0.1:$port/file.bin" ||
  fail "the installed zarvo-cli could not download"
cmp "$files/file.bin" "$scratch/out/file.bin" || fail "the downloaded file differs"

# The installed completion works.
"$here/CompletionTest.sh" "$root/usr/share/bash-completion/completions/zarvo-cli" ||
  fail "the installed completion"
echo "package $deb: fine"

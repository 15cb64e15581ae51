#!/usr/bin/env bash
# Installs the build into a temporary prefix, as a package would, and checks what a desktop
# finds there: both programs under names without spaces, their manual pages, a valid menu entry
# that launches the installed binary, the icon in every size the entry names, software-centre
# metadata that validates, and the copyright and changelog.
set -euo pipefail

build="${SEROVIN_BUILD_DIR:?}"
source_dir="${SEROVIN_SOURCE_DIR:?}"
id=org.tesselserovin.TesselSerovin

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" > "$work/install.log"

for program in tessel-serovin tessel-render; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is not installed"
  page="$prefix/share/man/man1/$program.1.gz"
  [ -f "$page" ] || fail "no manual page share/man/man1/$program.1.gz"
  zcat "$page" | cmp -s - "$source_dir/docs/man/$program.1" || fail "$page is not docs/man/$program.1 compressed"
  MANPATH="$prefix/share/man" man -w "$program" >/dev/null 2>&1 || fail "man does not find $program in the prefix"
done
"$prefix/bin/tessel-render" --help > /dev/null || fail "the installed tessel-render does not run"

doc="$prefix/share/doc/tessel-serovin"
cmp -s "$doc/copyright" "$source_dir/data/package/copyright" || fail "no copyright in share/doc/tessel-serovin"
# The signature names the maintainer the build was configured with; the rest is the source's.
zcat "$doc/changelog.gz" | grep -v '^ -- ' | cmp -s - <(grep -v '^ -- ' "$source_dir/data/package/changelog") \
  || fail "no changelog.gz in share/doc/tessel-serovin"
zcat "$doc/changelog.gz" | grep -q '^ -- .* <.*>  ' || fail "the changelog.gz has no signature"

# Menu entry
entry="$prefix/share/applications/$id.desktop"
[ -f "$entry" ] || fail "no menu entry at share/applications/$id.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects the menu entry"

key() { sed -n "s/^$1=//p" "$entry" | head -n 1; }
[ "$(key Name)" = "Tessel Serovin" ] || fail "Name is '$(key Name)'"
[ "$(key Categories)" = "AudioVideo;Audio;" ] || fail "Categories is '$(key Categories)'"
[ "$(key Terminal)" = "false" ] || fail "Terminal is '$(key Terminal)'"
[ -n "$(key Comment)" ] || fail "no Comment"
[ "$(key Icon)" = "$id" ] || fail "Icon is '$(key Icon)'"

# Exec and TryExec name the installed binary, found once the prefix's bin/ is on PATH.
exec_line="$(key Exec)"
program="${exec_line%% *}"
found="$(PATH="$prefix/bin" command -v "$program")" || fail "Exec names '$program', which is not in bin/"
[ "$found" = "$prefix/bin/tessel-serovin" ] || fail "Exec runs $found"
[ "$(key TryExec)" = tessel-serovin ] || fail "TryExec is '$(key TryExec)'"

# Icons: the scalable drawing and each bitmap at the size its folder names.
svg="$prefix/share/icons/hicolor/scalable/apps/$id.svg"
[ -f "$svg" ] || fail "no scalable icon"
cmp -s "$svg" "$source_dir/data/icons/hicolor/scalable/apps/$id.svg" || fail "the installed SVG differs from the source"
sizes=0
for size in 16 32 48 64 128 256; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
  [ -f "$png" ] || fail "no ${size}x${size} icon"
  [ "$(/usr/bin/identify -format '%m %wx%h' "$png")" = "PNG ${size}x${size}" ] \
    || fail "${size}x${size} icon is $(/usr/bin/identify -format '%m %wx%h' "$png")"
  sizes=$((sizes + 1))
done

# Software-centre metadata, on its own and together with the entry and icons it refers to.
metainfo="$prefix/share/metainfo/$id.metainfo.xml"
[ -f "$metainfo" ] || fail "no metainfo"
appstreamcli validate --no-net --strict "$metainfo" || fail "appstreamcli rejects the metainfo"
appstreamcli validate-tree --no-net --strict "$prefix" || fail "appstreamcli rejects the installed tree"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "metainfo does not launch $id.desktop"
version="$("$source_dir/scripts/version.sh")"
grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo has no release $version"
grep -q '<content_rating type="oars-1.1"' "$metainfo" || fail "metainfo has no content rating"
# The project has no web site: the metadata points to no homepage or picture on one.
! grep -q 'https\?://' "$metainfo" || fail "metainfo names an address the project does not have: $(grep 'https\?://' "$metainfo")"
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" || fail "metainfo names no GPL-3.0-or-later"
for program in tessel-serovin tessel-render; do
  grep -q "<binary>$program</binary>" "$metainfo" || fail "metainfo does not provide $program"
done

# Nothing else is installed: two programs, two manual pages, the entry, the metainfo, the icons
# and the copyright and changelog.
expected=$((2 + 2 + 1 + 1 + 1 + sizes + 2))
actual="$(find "$prefix" -type f | wc -l)"
[ "$actual" -eq "$expected" ] || { find "$prefix" -type f >&2; fail "$actual files installed, expected $expected"; }

echo "install: $actual files, both validators pass"

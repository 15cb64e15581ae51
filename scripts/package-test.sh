#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh; SEROVIN_DEB checks a package already built) and
# checks it as a user's machine receives it: lintian finds no error (with DEBFULLNAME and
# DEBEMAIL set; without them, none but the two of the placeholder maintainer, who has no mail
# address), and every tag it reports is explained in docs/packaging.md; the package holds exactly the programs, manual pages,
# menu entry, metadata, icons, copyright and changelog, each well-formed; Depends covers every
# library the programs load; and both programs run from the unpacked tree: --version, a render
# identical to the tested build's, and the screen's end-to-end test under Xvfb.
# Slow (a clean Release build), so not part of the regular suite. Every check runs; the ones
# that fail are listed at the end.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
deb="${SEROVIN_DEB:-$("$root/scripts/package.sh")}"
deb="$(realpath "$deb")"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=()
fail() { echo "FAIL: $*" >&2; failed+=("$*"); }
ok() { echo "ok: $*" >&2; }

id=org.tesselserovin.TesselSerovin
version="$("$root/scripts/version.sh")"
arch="$(dpkg --print-architecture)"
[ "$(basename "$deb")" = "tessel-serovin_${version}_${arch}.deb" ] \
  && ok "package file $(basename "$deb")" || fail "the package file is called $(basename "$deb")"

# --- lintian: no error, or with the placeholder maintainer none but the two that a maintainer
# without a mail address gives; every tag it reports, those two among them, is one
# docs/packaging.md explains
placeholder="The Tessel Serovin developers"
status=0
lintian --pedantic --display-info --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>"$work/lintian.err" || status=$?
cat "$work/lintian.txt" >&2
accepted_errors=""
[ "$(dpkg-deb -f "$deb" Maintainer)" = "$placeholder" ] \
  && accepted_errors="malformed-contact bogus-mail-host-in-debian-changelog"
other_errors="$(awk -v ok=" $accepted_errors " '$1 == "E:" && index(ok, " " $3 " ") == 0' "$work/lintian.txt")"
if [ -n "$other_errors" ] || { [ "$status" -ne 0 ] && ! grep -q '^E: ' "$work/lintian.txt"; }; then
  fail "lintian reports errors (status $status): $(echo "$other_errors" | tr '\n' ' ')$(cat "$work/lintian.err")"
else
  ok "lintian: no error${accepted_errors:+ but those of a maintainer without a mail address}"
fi
packaging_notes="$root/docs/packaging.md"
for tag in $(awk '$1 ~ /^[EWIPX]:$/ { print $3 }' "$work/lintian.txt" | sort -u); do
  grep -q -- "\`$tag\`" "$packaging_notes" && ok "lintian tag $tag is explained in docs/packaging.md" \
    || fail "lintian tag $tag is not explained in docs/packaging.md"
done

# --- control data
field() { dpkg-deb -f "$deb" "$1"; }
expect_field() {
  [ "$(field "$1")" = "$2" ] && ok "$1: $2" || fail "$1 is '$(field "$1")', expected '$2'"
}
expect_field Package tessel-serovin
expect_field Version "$version"
expect_field Architecture "$arch"
expect_field Section sound
grep -q 'libc6 (>= ' <<<"$(field Depends)" && ok "Depends computed from the shared libraries: $(field Depends)" \
  || fail "Depends has no versioned libc6, so dpkg-shlibdeps did not run: $(field Depends)"
repeated="$(field Depends | tr ',' '\n' | awk 'NF { print $1 }' | sort | uniq -d)"
[ -z "$repeated" ] && ok "Depends names each package once" || fail "Depends names more than once: $repeated"
[ "$(field Description | wc -l)" -ge 4 ] && ok "a description of $(field Description | wc -l) lines" \
  || fail "the description is too short: $(field Description)"
# The maintainer of DEBFULLNAME and DEBEMAIL when they are set (the package tested was built
# with the same), else the project's name, not an address it does not have; and no homepage,
# since the project has no web site.
maintainer="$placeholder"
if [ -n "${DEBEMAIL:-}" ]; then
  mail="$DEBEMAIL" name="${DEBFULLNAME:-}"
  if [[ "$mail" =~ ^(.*[^ ])\ *\<([^>]*)\>$ ]]; then
    name="${name:-${BASH_REMATCH[1]}}" mail="${BASH_REMATCH[2]}"
  fi
  maintainer="${name:-$placeholder} <$mail>"
fi
[ "$(field Maintainer)" = "$maintainer" ] && ok "Maintainer: $(field Maintainer)" \
  || fail "Maintainer is '$(field Maintainer)', expected '$maintainer'"
[ -z "$(field Homepage)" ] && ok "no Homepage" || fail "a Homepage the project does not have: $(field Homepage)"
# What apt would do with `apt install ./package.deb`, without doing it: every package named in
# Depends and Recommends must exist and fit together.
apt-get install --simulate -q "$deb" >"$work/apt.txt" 2>&1 && ! grep -q '^[WE]: ' "$work/apt.txt" \
  && ok "apt can install it: $(grep -c '^Inst ' "$work/apt.txt") package(s) to install" \
  || fail "apt cannot install the package: $(cat "$work/apt.txt")"

# --- contents: exactly these files, owned by root, with the usual modes
expected="$work/expected.txt"
{
  echo "-rwxr-xr-x usr/bin/tessel-render"
  echo "-rwxr-xr-x usr/bin/tessel-serovin"
  echo "-rw-r--r-- usr/share/applications/$id.desktop"
  echo "-rw-r--r-- usr/share/doc/tessel-serovin/changelog.gz"
  echo "-rw-r--r-- usr/share/doc/tessel-serovin/copyright"
  for size in 16 32 48 64 128 256; do echo "-rw-r--r-- usr/share/icons/hicolor/${size}x${size}/apps/$id.png"; done
  echo "-rw-r--r-- usr/share/icons/hicolor/scalable/apps/$id.svg"
  echo "-rw-r--r-- usr/share/man/man1/tessel-render.1.gz"
  echo "-rw-r--r-- usr/share/man/man1/tessel-serovin.1.gz"
  echo "-rw-r--r-- usr/share/metainfo/$id.metainfo.xml"
} | sort -k2 >"$expected"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub("^\\./", "", $6); print $1, $6 }' | sort -k2 >"$work/actual.txt"
if diff "$expected" "$work/actual.txt" >"$work/contents.diff"; then ok "contents: $(wc -l <"$expected") files"
else fail "contents differ from the expected list: $(cat "$work/contents.diff")"; fi
others="$(dpkg-deb -c "$deb" | awk '$2 != "root/root"')"
[ -z "$others" ] && ok "everything is owned by root" || fail "not owned by root: $others"

tree="$work/root"
dpkg-deb -x "$deb" "$tree"
bin="$tree/usr/bin"
share="$tree/usr/share"

# --- desktop entry, metadata and icons, as a desktop reads them
entry="$share/applications/$id.desktop"
desktop-file-validate "$entry" && ok "desktop-file-validate" || fail "desktop-file-validate rejects the menu entry"
exec_line="$(sed -n 's/^Exec=//p' "$entry")"
[ "$(PATH="$bin" command -v "${exec_line%% *}")" = "$bin/tessel-serovin" ] && ok "Exec runs tessel-serovin" \
  || fail "Exec=$exec_line does not run the packaged tessel-serovin"
appstreamcli validate --no-net --strict "$share/metainfo/$id.metainfo.xml" >&2 && ok "appstreamcli validate" \
  || fail "appstreamcli rejects the metainfo"
appstreamcli validate-tree --no-net --strict "$tree" >&2 && ok "appstreamcli validate-tree" \
  || fail "appstreamcli rejects the unpacked tree"
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$share/metainfo/$id.metainfo.xml" \
  && ok "metainfo licence" || fail "the metainfo does not name the GPL-3.0-or-later"
for size in 16 32 48 64 128 256; do
  got="$(/usr/bin/identify -format '%m %wx%h' "$share/icons/hicolor/${size}x${size}/apps/$id.png" 2>&1)"
  [ "$got" = "PNG ${size}x${size}" ] || fail "the ${size}x${size} icon is $got"
done

# --- copyright and changelog
copyright="$share/doc/tessel-serovin/copyright"
[ "$(head -n 1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] \
  && grep -q '^Files: \*$' "$copyright" && grep -q '^License: GPL-3+$' "$copyright" \
  && ok "machine-readable copyright" || fail "the copyright file is not machine-readable with Files: * under GPL-3+"
cmp -s "$root/LICENSE" /usr/share/common-licenses/GPL-3 && ok "LICENSE is the GPL-3" \
  || fail "LICENSE differs from /usr/share/common-licenses/GPL-3"
zcat "$share/doc/tessel-serovin/changelog.gz" >"$work/changelog"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Source)" = tessel-serovin ] \
  && [ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ] \
  && ok "changelog entry tessel-serovin $version" || fail "the changelog's latest entry is not tessel-serovin $version"
signed="$(dpkg-parsechangelog -l "$work/changelog" -S Maintainer)"
[ "$signed" = "$maintainer" ] || { [ "$maintainer" = "$placeholder" ] && [ "$signed" = "$placeholder <>" ]; } \
  && ok "the changelog is signed by $signed" || fail "the changelog is signed by '$signed', the package's maintainer is '$maintainer'"

# --- the programs: stripped, each with its manual page, every library they load declared
declared="$(printf '%s, %s' "$(field Depends)" "$(field Recommends)" | tr ',|' '\n\n' | awk 'NF { print $1 }')"
undeclared=0
for program in tessel-serovin tessel-render; do
  file -b "$bin/$program" | grep -q ', stripped' && ok "$program is stripped" || fail "$program is not stripped"
  page="$share/man/man1/$program.1.gz"
  warnings="$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)"
  [ -z "$warnings" ] && ok "man $program formats without warnings" || fail "man $program: $warnings"
  lexgrog "$page" | grep -q ": \"$program - " && ok "whatis entry for $program" || fail "no whatis entry in $page"
  # Linked (NEEDED) and opened at run time (the framework's dlopen names).
  for lib in $( { objdump -p "$bin/$program" | awk '$1 == "NEEDED" { print $2 }'
                  strings -a "$bin/$program" | grep -E '^lib[A-Za-z0-9+_-]+\.so\.[0-9]+$'; } | sort -u); do
    owners="$(dpkg -S "*/$lib" 2>/dev/null | sed 's/: \/.*$//' | tr ',' '\n' | sed 's/^ *//; s/:.*$//' | sort -u)"
    if ! grep -Fxq -f <(echo "$owners") <<<"$declared"; then
      fail "$program loads $lib (from $(echo ${owners:-no package})), which neither Depends nor Recommends names"
      undeclared=$((undeclared + 1))
    fi
  done
done
[ "$undeclared" -eq 0 ] && ok "Depends and Recommends name every library the programs load"

# --- running them from the unpacked tree
status=0
got="$(env -u DISPLAY timeout 20 "$bin/tessel-serovin" --version 2>&1)" || status=$?
[ "$status" -eq 0 ] && [ "$got" = "Tessel Serovin $version" ] && ok "tessel-serovin --version: $got" \
  || fail "tessel-serovin --version without a display printed '$got' with status $status"
env -u DISPLAY timeout 20 "$bin/tessel-render" --help >"$work/render-help.txt" 2>&1 \
  && grep -q '^Usage: tessel-render' "$work/render-help.txt" && ok "tessel-render --help" \
  || fail "tessel-render --help: $(head -n 3 "$work/render-help.txt")"

# The package's Release build with Debian's hardening flags must sound exactly as the build the
# suite tests.
render_args=(--sound night-sky --minutes 0 --seconds 20 --stop-at 12 --rate 44100 --block 333)
tested_build="${SEROVIN_BUILD_DIR:-$root/build}"
SEROVIN_JOBS="${SEROVIN_JOBS:-6}" "$root/scripts/build.sh" tessel-render tessel-root-layout >&2
tested="$tested_build/tools/tessel-render"
if env -u DISPLAY "$bin/tessel-render" "${render_args[@]}" -o "$work/packaged.wav" >&2 \
   && "$tested" "${render_args[@]}" -o "$work/tested.wav" >&2; then
  cmp -s "$work/packaged.wav" "$work/tested.wav" && ok "a 20-second render equals the tested build's, byte for byte" \
    || fail "the packaged tessel-render's output differs from the tested build's"
else
  fail "a render failed"
fi

# The end-to-end script with the environment the suite gives it, but the packaged programs; the
# screen's geometry comes from the tested build's layout tool.
if SEROVIN_APP="$bin/tessel-serovin" SEROVIN_RENDER="$bin/tessel-render" SEROVIN_SOURCE_DIR="$root" \
   SEROVIN_BUILD_DIR="$tested_build" SEROVIN_ROOT_LAYOUT="$tested_build/tests/tessel-root-layout" \
   bash "$root/tests/e2e/session_screen.sh"; then
  ok "the screen's end-to-end test passes with the packaged tessel-serovin"
else
  fail "the screen's end-to-end test fails with the packaged tessel-serovin"
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "package-test: ${#failed[@]} check(s) failed:" >&2
  printf '  - %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "package-test: $(basename "$deb") passes every check"

#!/usr/bin/env bash
# Builds the Debian package from a clean Release build in its own folder (build-package/, or
# SEROVIN_PACKAGE_DIR) and prints the package's path: tessel-serovin_<version>_<arch>.deb.
# The maintainer comes from DEBFULLNAME and DEBEMAIL, as for Debian's own tools; a release sets
# them (DEBFULLNAME="A Name" DEBEMAIL=a@example.org scripts/package.sh), and without them the
# package names a placeholder that lintian reports.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${SEROVIN_PACKAGE_DIR:-$root/build-package}"
"$root/scripts/install-deps.sh"

# Clean means from nothing; but never remove a folder that is not a build folder.
if [ -e "$build" ]; then
  [ -f "$build/CMakeCache.txt" ] || { echo "package.sh: $build exists and is not a build folder" >&2; exit 1; }
  rm -rf "$build"
fi

# Debian's hardening flags, with the Release build's own optimisation and no debug information
# (the package's programs are stripped). juce_core expands __DATE__ on purpose: -Wdate-time
# would only repeat that on every build.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all \
  DEB_CFLAGS_MAINT_STRIP="-g -O2" DEB_CXXFLAGS_MAINT_STRIP="-g -O2" DEB_CPPFLAGS_MAINT_STRIP=-Wdate-time \
  dpkg-buildflags --export=sh)"
export CFLAGS="$CPPFLAGS $CFLAGS" CXXFLAGS="$CPPFLAGS $CXXFLAGS" LDFLAGS

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSEROVIN_TESTS=OFF -DSEROVIN_BENCH=OFF >&2
cmake --build "$build" -j "${SEROVIN_JOBS:-$(nproc)}" >&2
(cd "$build" && cpack -G DEB >&2)

# The folder was empty before this build, so the one package in it is this build's.
debs=("$build"/tessel-serovin_*_"$(dpkg --print-architecture)".deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "package.sh: cpack made no single package: ${debs[*]}" >&2; exit 1; }
maintainer="$(dpkg-deb -f "${debs[0]}" Maintainer)"
case "$maintainer" in
  *"<"*">") echo "package.sh: maintainer $maintainer" >&2 ;;
  *) echo "package.sh: the maintainer is a placeholder, '$maintainer' without an address; set DEBFULLNAME and DEBEMAIL for a release" >&2 ;;
esac
echo "${debs[0]}"

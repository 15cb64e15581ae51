#!/usr/bin/env bash
# Writes sim/ExactMathTables.cpp: the tables glibc 2.36's double sin, cos, tan and exp read
# (sin and cos at multiples of 1/128, the tangent table, 2^(k/128) and 2/pi in 24-bit digits),
# copied from the installed libm through its debugging symbols (libc6-dbg) with gdb. Some of the
# low parts were rounded by whoever made the tables and no recomputation gives them, so they are
# copied, not computed. Needed again only if the library these functions follow changes; the
# output must then pass scripts/exact-math.sh.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$root/sim/ExactMathTables.cpp"
version=$(dpkg-query -W -f='${Version}' libc6)
case "$version" in
  2.36-*) ;;
  *) echo "libc6 is $version; the exact maths follow glibc 2.36" >&2; exit 1 ;;
esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Any program that loads libm will do; python3 does, and stops at exit with the library mapped.
gdb -q -batch -ex 'break exit' -ex run \
  -ex "dump binary memory $work/sincos.bin &__sincostab ((char*) &__sincostab) + sizeof (__sincostab)" \
  -ex "dump binary memory $work/tangent.bin &'xfg.12' ((char*) &'xfg.12') + 186 * 32" \
  -ex "dump binary memory $work/exponential.bin __exp_data.tab ((char*) __exp_data.tab) + sizeof (__exp_data.tab)" \
  -ex "dump binary memory $work/twoOverPi.bin &toverp ((char*) &toverp) + sizeof (toverp)" \
  --args /usr/bin/python3 -c 'import math, sys; math.sin (1.0); sys.exit (0)' >"$work/gdb.log" 2>&1 \
  || { cat "$work/gdb.log" >&2; exit 1; }

/usr/bin/python3 - "$work" "$out" "$version" <<'PY'
import struct, sys
work, out, version = sys.argv[1:]
def doubles(name, count):
    data = open(f"{work}/{name}.bin", "rb").read()
    assert len(data) == 8 * count, (name, len(data))
    return struct.unpack(f"<{count}d", data)
def rows(values, per_line, fmt):
    lines = []
    for i in range(0, len(values), per_line):
        lines.append("    " + " ".join(fmt(v) + "," for v in values[i:i + per_line]))
    return "\n".join(lines)
sincos = doubles("sincos", 440)
tangent = doubles("tangent", 744)
exponential = struct.unpack("<256Q", open(f"{work}/exponential.bin", "rb").read())
two_over_pi = doubles("twoOverPi", 75)
hexf = lambda v: float.hex(v) if v != 0 else repr(v)
tangent_rows = "\n".join("    { %s, %s, %s }," % tuple(hexf(v) for v in tangent[4 * i:4 * i + 3]) for i in range(186))
with open(out, "w") as f:
    f.write(f"""// Written by scripts/exact-math-tables.sh from libc6 {version}; do not edit.
#include "sim/ExactMathTables.h"

namespace tessel
{{
const double ExactMathTables::sinCos[440] = {{
{rows(sincos, 4, hexf)}
}};

const double ExactMathTables::tangent[186][3] = {{
{tangent_rows}
}};

const uint64_t ExactMathTables::exponential[256] = {{
{rows(exponential, 4, lambda v: "0x%016xu" % v)}
}};

const double ExactMathTables::twoOverPi[75] = {{
{rows(two_over_pi, 5, lambda v: "%.1f" % v)}
}};
}} // namespace tessel
""")
PY
echo "wrote $out"

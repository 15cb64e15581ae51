# Options of the form "--NAME VALUE", read alike by the scripts that measure the renderer.
# take_options USAGE NAME... -- ARGUMENTS...: each "--NAME VALUE" among ARGUMENTS sets the
# variable NAME to VALUE; any other argument prints "usage: USAGE" and ends the script with 2.
take_options() {
  local usage=$1 names=() name known
  shift
  while [ "$1" != -- ]; do names+=("$1"); shift; done
  shift
  while [ $# -gt 0 ]; do
    known=""
    for name in "${names[@]}"; do [ "$1" != "--$name" ] || known=$name; done
    [ -n "$known" ] || { echo "usage: $usage" >&2; exit 2; }
    printf -v "$known" '%s' "$2"
    shift 2
  done
}

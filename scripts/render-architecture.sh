#!/usr/bin/env bash
# Draws docs/architecture.svg, the rooms of the program and their arrows, from
# docs/architecture.dot with Graphviz. Run it after changing the .dot file and commit both.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
command -v dot >/dev/null || "$root/scripts/install-deps.sh"
dot -Tsvg -o "$root/docs/architecture.svg" "$root/docs/architecture.dot"
echo "$root/docs/architecture.svg"

#!/usr/bin/env bash
# The core (platform, link, files) sits beneath the fronts: no object built
# from the core refers to a symbol that a front defines, and zoltlink-cli,
# which links the core alone, holds no code of the window's fronts.
# Arguments: SOURCE_DIR CLI CORE_LIB... -- FRONT_LIB...
set -euo pipefail
source_dir=$1 cli=$2
shift 2
core=() front=()
while [ "$1" != "--" ]; do core+=("$1"); shift; done
shift
front=("$@")

# Strong symbols only: inline functions and templates are defined wherever they are used.
defined() { nm --defined-only -g "$@" 2>/dev/null | awk 'NF == 3 && $2 ~ /^[TDBR]$/ {print $3}' | sort -u; }
undefined() { nm --undefined-only -g "$@" 2>/dev/null | awk '$1 == "U" {print $2}' | sort -u; }

shopt -s nullglob
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
qt_in_core=("$source_dir"/src/{platform,link,files}/*_qt.*)
if [ ${#qt_in_core[@]} -gt 0 ]; then
    echo "Window code in a core folder: ${qt_in_core[*]}"
    exit 1
fi

defined "${front[@]}" > "$tmp/front"
undefined "${core[@]}" > "$tmp/core_needs"
up=$(comm -12 "$tmp/front" "$tmp/core_needs")
if [ -n "$up" ]; then
    echo "The core calls up into the fronts:"
    echo "$up" | c++filt
    exit 1
fi
nm --defined-only "$cli" | awk 'NF == 3 {print $3}' | sort -u > "$tmp/cli"
in_cli=$(comm -12 "$tmp/front" "$tmp/cli")
if [ -n "$in_cli" ]; then
    echo "zoltlink-cli holds code of the window's fronts:"
    echo "$in_cli" | c++filt
    exit 1
fi
echo "core: $(wc -l < "$tmp/core_needs") symbols needed, none from the fronts; zoltlink-cli: no front code"

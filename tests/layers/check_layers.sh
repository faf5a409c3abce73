#!/usr/bin/env bash
# The layers call only downwards, checked on the built libraries: no core
# library refers to a symbol defined in a layer above it (a higher core
# layer or a front), no window library to one of a window layer above it or
# of the other front, and zoltlink-cli, which links the core alone, holds no
# window code. No core folder holds a Qt file, nor the cli's.
# Arguments: SOURCE_DIR CLI_PROGRAM CLI_LIB CORE_LIB... -- WINDOW_LIB...
# with each list ordered from the lowest layer up.
set -euo pipefail
source_dir=$1 cli_program=$2 cli_lib=$3
shift 3
core=() window=()
while [ "$1" != "--" ]; do core+=("$1"); shift; done
shift
window=("$@")

# Strong symbols only: inline functions and templates are defined wherever they are used.
defined() { nm --defined-only -g "$@" 2>/dev/null | awk 'NF == 3 && $2 ~ /^[TDBR]$/ {print $3}' | sort -u; }
undefined() { nm --undefined-only -g "$@" 2>/dev/null | awk '$1 == "U" {print $2}' | sort -u; }
name() { local n; n=$(basename "$1" .a); echo "${n#lib}"; }

shopt -s nullglob
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
qt_outside_window=("$source_dir"/src/{platform,link,files,cli}/*_qt.*)
if [ ${#qt_outside_window[@]} -gt 0 ]; then
    echo "Window code outside the window's folders: ${qt_outside_window[*]}"
    exit 1
fi

failed=0
# lib must need nothing that the libraries after it define.
check_below() {
    local lib=$1
    shift
    [ $# -gt 0 ] || return 0
    defined "$@" > "$tmp/above"
    undefined "$lib" > "$tmp/needs"
    local up
    up=$(comm -12 "$tmp/above" "$tmp/needs")
    if [ -n "$up" ]; then
        X
        echo "$up" | c++filt | sed 's/^/  /'
        failed=1
    fi
}

for ((i = 0; i < ${#core[@]}; ++i)); do
    check_below "${core[i]}" "${core[@]:i+1}" "${window[@]}" "$cli_lib"
done
for ((i = 0; i < ${#window[@]}; ++i)); do
    check_below "${window[i]}" "${window[@]:i+1}" "$cli_lib"
done

defined "${window[@]}" > "$tmp/window"
nm --defined-only "$cli_program" | awk 'NF == 3 {print $3}' | sort -u > "$tmp/cli"
in_cli=$(comm -12 "$tmp/window" "$tmp/cli")
if [ -n "$in_cli" ]; then
    echo "zoltlink-cli holds window code:"
    echo "$in_cli" | c++filt | sed 's/^/  /'
    failed=1
fi
[ $failed -eq 0 ] || exit 1
echo "each layer refers only to those below it:$(for l in "${core[@]}" "${window[@]}" "$cli_lib"; do printf ' %s' "$(name "$l")"; done); zoltlink-cli holds no window code"

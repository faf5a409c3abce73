#!/bin/sh
# Runs the scenario of wire_trace.sh RUNS times with each of two builds and
# compares their frames. Which side leads each connection follows from the
# hellos' random ids, and how many hellos go out before the other side
# answers from timing, so runs are compared in pairs that had the same
# leaders, with the hellos left out; the hellos themselves must all be alike.
#
#   bench/wire_compare.sh OLD_BUILD NEW_BUILD TOOL_BUILD_DIR [RUNS]
set -eu
old=$1 new=$2 tools=$3 runs=${4:-4}
here=$(dirname "$0")
out=$(mktemp -d /tmp/wire-compare.XXXXXX)
for build in old new; do
    dir=$old
    [ $build = old ] || dir=$new
    for run in $(seq 1 "$runs"); do
        "$here/wire_trace.sh" "$dir" "$tools" "$out/$build$run" >/dev/null
        trace=$out/$build$run/masked.txt
        # The side that sent each speed proposal led that connection.
        awk '$2 == "02" { printf "%s", $1 }' "$trace" >"$out/$build$run/leaders"
        grep -v '^. 01 ' "$trace" >"$out/$build$run/without-hellos.txt"
        grep '^. 01 ' "$trace" | cut -d' ' -f1 --complement | sort -u >>"$out/hellos.txt"
    done
done
status=0
echo "hellos seen (side dropped): $(sort -u "$out/hellos.txt" | tr '\n' ';')"
[ "$(sort -u "$out/hellos.txt" | wc -l)" -eq 1 ] || { echo "hellos differ"; status=1; }
pairs=0
for a in $(seq 1 "$runs"); do
    for b in $(seq 1 "$runs"); do
        [ "$(cat "$out/old$a/leaders")" = "$(cat "$out/new$b/leaders")" ] || continue
        pairs=$((pairs + 1))
        frames=$(wc -l <"$out/new$b/without-hellos.txt")
        if diff "$out/old$a/without-hellos.txt" "$out/new$b/without-hellos.txt" >"$out/diff-$a-$b"; then
            same=""
            cmp -s "$out/old$a/masked.txt" "$out/new$b/masked.txt" && same=", hellos too"
            echo "old run $a = new run $b (leaders $(cat "$out/new$b/leaders")): $frames frames alike$same"
        else
            echo "old run $a != new run $b: see $out/diff-$a-$b"
            status=1
        fi
    done
done
[ $pairs -gt 0 ] || { echo "no old and new run had the same leaders: run more"; status=1; }
echo "traces in $out"
exit $status

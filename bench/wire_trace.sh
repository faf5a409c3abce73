#!/bin/sh
# Records the frames of one fixed scenario: `zoltlink-cli serve` on one end
# of the virtual cable, and from the other end `send` of a small tree, then
# `receive` of one of its files and `list` of it.
#
#   bench/wire_trace.sh BUILD_DIR TOOL_BUILD_DIR OUT_DIR
#
# BUILD_DIR holds the zoltlink-cli under test; TOOL_BUILD_DIR the cable and
# wire_trace (the same for every build compared, so that only the program
# differs). OUT_DIR gets wire.log (every byte each side wrote), frames.txt
# (the frames) and masked.txt (the frames with what is random by design
# blanked), sender.txt what the sending side printed. Side 1 is the one
# that sends, side 2 the server.
# bench/wire_compare.sh compares two builds.
set -eu
build=$(realpath "$1")
tools=$(realpath "$2")
mkdir -p "$3"
: >"$3/sender.txt"
out=$(realpath "$3")
cli=$build/src/cli/zoltlink-cli
work=$(mktemp -d /tmp/wire-trace.XXXXXX)
pids=""
finish() {
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap finish EXIT

# Starts a program in the background; waits until its output holds word.
start() { # word output command...
    word=$1 output=$2
    shift 2
    "$@" >"$output" 2>&1 &
    pids="$! $pids"
    tries=0
    until grep -q "$word" "$output"; do
        tries=$((tries + 1))
        [ $tries -lt 200 ] || { echo "no '$word' from $*" >&2; cat "$output" >&2; exit 1; }
        sleep 0.05
    done
}

mkdir -p "$work/cable" "$work/sender/zoltlink" "$work/server/zoltlink" "$work/drive" \
    "$work/local/RECEIVED" "$work/local/TREE/SUB"
start ready "$work/cable.out" "$tools/tools/cable/zoltlink-cable" --timeout 600 "$work/cable"
start ready "$work/tap.out" "$tools/bench/wire_trace" tap \
    "$work/cable/A" "$work/sender.port" "$work/cable/B" "$work/server.port" "$out/wire.log"

# The tree: text, a 40 KiB file half text and half noise, an empty file and
# a subdirectory, all with one fixed time.
tree=$work/local/TREE
printf 'The first file.\r\n' >"$tree/A.TXT"
{ seq 1 10000 | head -c 20480; head -c 20480 /dev/zero |
    openssl enc -aes-128-ctr -K 00112233445566778899aabbccddeeff -iv 0 -nosalt 2>/dev/null |
    head -c 20480; } >"$tree/BIG.BIN"
: >"$tree/EMPTY.TXT"
printf 'In the subdirectory.\r\n' >"$tree/SUB/C.TXT"
find "$work/local" -exec touch -d '2001-02-03 04:05:06' {} +

printf '[Ports]\nCOM1=%s\n[Drives]\nC=%s\n' "$work/sender.port" "$work/local" >"$work/sender/zoltlink/ZOLTLINK.INI"
printf '[Ports]\nCOM1=%s\n[Drives]\nC=%s\n' "$work/server.port" "$work/drive" \
    >"$work/server/zoltlink/ZOLTLINK.INI"

start Looking "$work/serve.out" env XDG_CONFIG_HOME="$work/server" "$cli" serve
sender() { env XDG_CONFIG_HOME="$work/sender" "$cli" --wait 60 "$@" >>"$out/sender.txt" 2>&1; }
sender --replace yes send "$tree" 'C:\'
sender --replace yes receive 'C:\TREE\A.TXT' "$work/local/RECEIVED"
sender list 'C:\TREE'
cmp "$tree/A.TXT" "$work/local/RECEIVED/A.TXT"

# Let the last goodbye cross the cable before the tap stops.
sleep 1
for pid in $pids; do kill "$pid"; done
wait || true
pids=""
"$tools/bench/wire_trace" decode "$out/wire.log" >"$out/frames.txt"
"$tools/bench/wire_trace" decode --mask "$out/wire.log" >"$out/masked.txt"
echo "$(wc -l <"$out/frames.txt") frames in $out/frames.txt"

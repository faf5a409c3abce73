#!/usr/bin/env bash
# The core keeps its mutable state in the records of one context: its
# libraries export no writable global but the context pointer zl.
# Arguments: CORE_LIB... (the sanitizer's marker of each global, __odr_asan.*, is not one)
set -euo pipefail
writable=$(nm -g --defined-only "$@" 2>/dev/null | awk 'NF == 3 && $2 ~ /^[BD]$/ && $3 != "zl" && $3 !~ /^__odr_asan/ {print $3}' | sort -u)
if [ -n "$writable" ]; then
    echo "The core exports $(echo "$writable" | wc -l) writable globals besides zl:"
    echo "$writable" | c++filt | sed 's/^/  /'
    exit 1
fi
echo "the core exports no writable global but zl"

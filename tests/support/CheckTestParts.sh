#!/usr/bin/env bash
# A test program that CTest runs in parts, each with a filter of its own: every test the program
# holds must be in exactly one part, or a test would silently never run (a new suite no filter
# names) or run twice; and every part must select a test, or it passes having run none (a
# misspelt filter).
# Usage: CheckTestParts.sh <program> <filter>...
set -euo pipefail
# The whole list is the program's own, whatever filter the caller's environment holds.
unset GTEST_FILTER
program=$1
shift
list() {
  # --gtest_list_tests: "Suite." lines, then "  Test" lines (a parameter follows after a '#').
  "$program" --gtest_list_tests "$@" | awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }'
}
all=$(list | sort)
if [[ -z "$all" ]]; then
  echo "the program lists no tests" >&2
  exit 1
fi
parts=""
empty=0
for filter in "$@"; do
  part=$(list --gtest_filter="$filter")
  # A part of disabled tests alone runs nothing.
  if ! grep -E '.' <<<"$part" | grep -qvE '(^|\.)DISABLED_'; then
    echo "the part $filter selects no test" >&2
    empty=1
  fi
  parts+="$part"$'\n'
done
parts=$(sed '/^$/d' <<<"$parts" | sort)
missing=$(comm -23 <(echo "$all") <(echo "$parts" | uniq))
twice=$(echo "$parts" | uniq -d)
if [[ -n "$missing" ]]; then
  echo "in no part:" >&2
  echo "$missing" >&2
fi
if [[ -n "$twice" ]]; then
  echo "in more than one part:" >&2
  echo "$twice" >&2
fi
[[ -z "$missing" && -z "$twice" && $empty == 0 ]]
echo "$(wc -l <<<"$all") tests, each in one of $# parts"

#!/usr/bin/env bash
# Every object a fuzz target links, its own and the members of the build's archives it links, is
# compiled with libFuzzer's coverage tracing (-fsanitize=fuzzer-no-link) and optimised: code the
# build missed would run blind to the fuzzer, and slower. The coverage options that may follow the
# tracing are not read: a source takes parts of it out on purpose (the GVSP world's). Anything
# else of the build on the link line (a library linked by name or shared, an archive whose members
# are not listed) cannot be checked here and fails too; a shared library of the build would not
# even load beside the fuzz target's own sanitizer runtime. Read from the build's own commands.
# Usage: CheckFuzzCoverage.sh <ninja> <build folder>
set -euo pipefail
ninja=$1
build=$2
status=0
targets=0
while read -r name exe _; do
  targets=$((targets + 1))
  # The commands that make the target, its link last.
  "$ninja" -C "$build" -t commands "${exe#"$build"/}" | awk -v name="$name" -v build="$build" '
    # A word naming a file of this build (a response file too): relative to it, or absolute
    # inside it.
    function ours(word) {
      return word !~ /^[-\/&:]/ || index(word, build "/") == 1
    }
    # An object the check can read, or a failure.
    function take(word) {
      if (word in compile) objects[++count] = word
      else { print name ": links " word ", which this check cannot see into"; bad = 1 }
    }
    { line[NR] = $0 }
    END {
      for (i = 1; i < NR; i++) {
        n = split(line[i], w, " ")
        for (j = 1; j < n; j++) {
          if (w[j] == "-o" && w[j + 2] == "-c") compile[w[j + 1]] = line[i]
          # An archive the build makes lists its members after "qc <archive>".
          if (w[j] == "qc") {
            archive[w[j + 1]] = 1
            for (k = j + 2; k <= n && w[k] != "&&"; k++)
              members[w[j + 1]] = members[w[j + 1]] " " w[k]
          }
        }
      }
      count = 0
      n = split(line[NR], w, " ")
      for (j = 2; j <= n; j++) {
        if (w[j] == "-o") { j++; continue }
        if (w[j] ~ /^-/ && w[j] !~ /(^|,)-l/ && index(w[j], build "/") == 0) continue
        if (w[j] == "&&" || w[j] == ":") continue
        if (w[j] in archive) {
          m = split(members[w[j]], each, " ")
          for (k = 1; k <= m; k++) take(each[k])
        } else if (ours(w[j]) || w[j] ~ /^-/) take(w[j])
      }
      if (count == 0) { print name ": no objects on its link line"; bad = 1 }
      for (c = 1; c <= count; c++) {
        o = objects[c]
        # The last optimisation option counts; the tracing comes and goes with lists of
        # sanitizers, in order.
        unoptimised = 1
        traced = 0
        m = split(compile[o], v, " ")
        for (k = 1; k <= m; k++) {
          if (v[k] ~ /^(-O|--optimize)/) unoptimised = v[k] ~ /^(-O0|--optimize=0)$/
          list = ""
          if (v[k] ~ /^-fsanitize=/) list = "," substr(v[k], 12) ","
          if (v[k] ~ /^-fno-sanitize=/) list = "," substr(v[k], 15) ","
          if (list ~ /,(fuzzer-no-link|all),/) traced = v[k] ~ /^-fsanitize=/
        }
        if (!traced) {
          print name ": " o " is compiled without the coverage tracing"; bad = 1
        } else if (unoptimised) {
          print name ": " o " is compiled unoptimised"; bad = 1
        }
      }
      exit bad
    }' >&2 || status=1
done <"$build/fuzz_targets.txt"
if ((targets == 0)); then
  echo "no fuzz targets listed in $build/fuzz_targets.txt" >&2
  status=1
fi
exit "$status"

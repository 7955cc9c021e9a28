#!/usr/bin/env bash
# Every object a fuzz target links, its own and the members of the project's archives it links,
# is compiled with libFuzzer's coverage tracing (-fsanitize=fuzzer-no-link) and optimised; only
# its own compile may take the tracing out again (-fno-sanitize-coverage=... after it). Code the
# build missed would run blind to the fuzzer and slower; a library of the project linked by name
# or as a shared library cannot be checked here (and would not load beside the fuzz target's own
# sanitizer runtime). Read from the build's own commands.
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
    { line[NR] = $0 }
    END {
      for (i = 1; i < NR; i++) {
        n = split(line[i], w, " ")
        for (j = 1; j < n; j++) {
          if (w[j] == "-o" && w[j + 2] == "-c") compile[w[j + 1]] = line[i]
          # An archive the build makes lists its members after "qc <archive>"; one it does not
          # make (the system'"'"'s) has no command here.
          if (w[j] == "qc") {
            for (k = j + 2; k <= n && w[k] != "&&"; k++)
              if (w[k] ~ /\.o$/) members[w[j + 1]] = members[w[j + 1]] " " w[k]
          }
        }
      }
      count = 0
      n = split(line[NR], w, " ")
      for (j = 1; j <= n; j++) {
        # Paths of this build are relative to it; the system'"'"'s are absolute.
        ours = w[j] !~ /^\// || index(w[j], build "/") == 1
        if (w[j] ~ /\.o$/) objects[++count] = w[j]
        else if (w[j] ~ /^-l/ || (ours && w[j] ~ /\.so(\.[0-9.]+)?$/)) {
          print name ": links " w[j] ", which this check cannot see into"; bad = 1
        } else if (w[j] ~ /\.a$/ && w[j] in members) {
          m = split(members[w[j]], each, " ")
          for (k = 1; k <= m; k++) objects[++count] = each[k]
        } else if (w[j] ~ /\.a$/ && ours) {
          print name ": no members listed for " w[j]; bad = 1
        }
      }
      if (count == 0) { print name ": no objects on its link line"; bad = 1 }
      for (c = 1; c <= count; c++) {
        o = objects[c]
        if (!(o in compile)) { print name ": no compile command for " o; bad = 1; continue }
        # The last optimisation option counts. The tracing comes and goes with lists of
        # sanitizers, in order; an opt-out counts only after it.
        level = ""
        traced = 0
        opted_out = 0
        m = split(compile[o], v, " ")
        for (k = 1; k <= m; k++) {
          if (v[k] ~ /^-O[0-9sgz]?$/) level = v[k]
          list = ""
          if (v[k] ~ /^-fsanitize=/) list = "," substr(v[k], 12) ","
          if (v[k] ~ /^-fno-sanitize=/) list = "," substr(v[k], 15) ","
          if (list ~ /,(fuzzer-no-link|all),/) {
            traced = v[k] ~ /^-fsanitize=/
            opted_out = 0
          }
          if (traced && v[k] ~ /^-fno-sanitize-coverage=/) opted_out = 1
        }
        if (opted_out) traced = 1
        if (!traced) {
          print name ": " o " is compiled without the coverage tracing"; bad = 1
        } else if (level == "" || level == "-O0") {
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

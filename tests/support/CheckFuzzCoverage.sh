#!/usr/bin/env bash
# Every object a fuzz target links, its own and the members of the project's archives it links,
# is compiled with libFuzzer's coverage tracing (-fsanitize=fuzzer-no-link) and optimised, unless
# its own compile takes the tracing out again (-fno-sanitize-coverage=...): code the build missed
# would run blind to the fuzzer and slower. Read from the build's own commands.
# Usage: CheckFuzzCoverage.sh <ninja> <build folder>
set -euo pipefail
ninja=$1
build=$2
status=0
targets=0
while read -r name exe _; do
  targets=$((targets + 1))
  # The commands that make the target, its link last.
  "$ninja" -C "$build" -t commands "${exe#"$build"/}" | awk -v name="$name" '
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
        if (w[j] ~ /\.o$/) objects[++count] = w[j]
        else if (w[j] ~ /\.a$/ && w[j] in members) {
          m = split(members[w[j]], each, " ")
          for (k = 1; k <= m; k++) objects[++count] = each[k]
        }
      }
      if (count == 0) { print name ": no objects on its link line"; bad = 1 }
      for (c = 1; c <= count; c++) {
        o = objects[c]
        if (!(o in compile)) { print name ": no compile command for " o; bad = 1; continue }
        cmd = compile[o] " "
        if (cmd ~ / -fno-sanitize-coverage=/) continue
        # The last optimisation option counts; the tracing may come in a list of sanitizers.
        level = ""
        traced = 0
        m = split(cmd, v, " ")
        for (k = 1; k <= m; k++) {
          if (v[k] ~ /^-O[0-9sgz]?$/) level = v[k]
          if (v[k] ~ /^-fsanitize=/ && ("," substr(v[k], 12) ",") ~ /,fuzzer-no-link,/) traced = 1
        }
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

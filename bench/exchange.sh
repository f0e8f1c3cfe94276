#!/usr/bin/env bash
# --export csv and --export json of 1,000,000 records against cat of the
# same db.fil into the same pipe, and --import of 100,000 rows into a fresh
# drive C: medians of five interleaved runs each. Not a test.
#   bench/exchange.sh [PROGRAM]      (default build/vortim)
set -euo pipefail
program=$(realpath "${1:-build/vortim}")
work=${VORTIM_BENCH_WORK:-/tmp/vortim-bench-exchange}
rm -rf "$work"
mkdir -m 700 -p "$work"
cd "$work"

# The same rows every run: distinct last names, texts of every field's size.
python3 - <<'PY'
import random
random.seed(7)
first = ["Bob", "Ann", "\u00c9lodie", "Fran\u00e7ois", "Mary-Jo", "Li"]
with open("rows.csv", "w", encoding="utf-8", newline="") as f:
    f.write("last_name,first_name,address,city,state,dept,ssn,hours,phone\r\n")
    for i in range(1000000):
        f.write("N%07d,%s,%d Elm St,Springfiel,IL,sales,123-45-%04d,%d,555-123-%04d\r\n"
                % (i, random.choice(first), i % 9999, i % 10000, i % 80, i % 10000))
PY
head -n 100001 rows.csv > rows100k.csv

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
seconds() { local s e; s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N); echo "$e - $s" | bc; }

VORTIM_DRIVE_C=$work/big/drive_c "$program" --import rows.csv >/dev/null
db=$work/big/drive_c/wtools/db.fil
export VORTIM_DRIVE_C=$work/big/drive_c
cat_times=() export_times=() json_times=() import_times=()
for run in 1 2 3 4 5; do
  cat_times+=("$(seconds sh -c "cat '$db' | cat >/dev/null")")
  export_times+=("$(seconds sh -c "'$program' --export csv | cat >/dev/null")")
  json_times+=("$(seconds sh -c "'$program' --export json | cat >/dev/null")")
  rm -rf "$work/small"
  import_times+=("$(seconds env VORTIM_DRIVE_C="$work/small/drive_c" "$program" --import rows100k.csv)")
done
cat_median=$(printf '%s\n' "${cat_times[@]}" | median)
export_median=$(printf '%s\n' "${export_times[@]}" | median)
json_median=$(printf '%s\n' "${json_times[@]}" | median)
import_median=$(printf '%s\n' "${import_times[@]}" | median)
printf 'db.fil: %s bytes, %s records\n' "$(stat -c %s "$db")" "$(wc -l <"$db")"
printf '%-42s %8.3f s\n' "cat db.fil | cat >/dev/null" "$cat_median"
printf '%-42s %8.3f s  (%.1fx cat)\n' "vortim --export csv | cat >/dev/null" "$export_median" \
  "$(echo "$export_median / $cat_median" | bc -l)"
printf '%-42s %8.3f s  (%.1fx cat)\n' "vortim --export json | cat >/dev/null" "$json_median" \
  "$(echo "$json_median / $cat_median" | bc -l)"
printf '%-42s %8.3f s\n' "vortim --import (100,000 rows, fresh drive)" "$import_median"

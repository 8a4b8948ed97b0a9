#!/bin/sh
# Host instructions per guest instruction inside the run loop's cycle
# (cpu_run and all it calls), by callgrind, on the first N instructions of
# each benchmark program: independent of the load on the machine.
#   bench/callgrind.sh [BUILD_DIR] [N]
# TAVRO_MACHINE=hardware in the environment measures the hardware machine.
set -e
B=${1:-build}
N=${2:-20000000}
out=$(mktemp -d)
for p in regloop memmix sieve kernel unixlike; do
    sym=$B/bench/$p.sym
    o=$(awk '$1=="origin"{print $2}' "$sym")
    s=$(awk '$1=="start"{print $2}' "$sym")
    cp "$B/bench/$p.img" "$out/image.bin"
    image=""
    [ "$p" = kernel ] && image="$out/image.bin"
    valgrind --tool=callgrind --callgrind-out-file="$out/$p.cg" --toggle-collect='cpu_run*' \
        "$B/tavro-bench-cycle" run "$B/bench/$p.bin" "$o" "$s" "$N" $image >/dev/null 2>&1 || true
    ir=$(awk '/^summary:/{print $2}' "$out/$p.cg")
    awk -v p="$p" -v ir="$ir" -v n="$N" 'BEGIN{printf "%-8s %.2f\n", p, ir / (n - 1)}'
done
rm -rf "$out"

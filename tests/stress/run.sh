#!/bin/bash
# The stress run (make stress): the sanitizer build under random input, a few
# minutes, every seed fixed and printed so that a failure can be repeated.
#   1. random guest memory images in the real binary, then SIGTERM (images.py)
#   2. random bytes into the terminal interpreter, random key events into the
#      keyboard handling (tavro-stress-terminal, eight seeds side by side)
#   3. libFuzzer targets, each for FUZZ_SECONDS: the interpreter, assembler
#      source text, disk images for the disk tool, absolute loader tapes
#   4. the bad disk images (tests/e2e/test_images.py on the sanitizer binary)
#   5. hostile sources for tavro-as (deep nesting, a doubling macro argument,
#      devices, fifos and directories to include, runaway repeats): each must
#      end by itself with status 1, one error and no sanitizer report
#   6. hostile input for tavro-disk and tavro-dis: gigabyte files, endless
#      devices and pipes, directories, full outputs (tests/e2e/test_tool_inputs.py)
# Everything is kept in build-stress/; the last lines say what failed.
set -u
cd "$(dirname "$0")/../.."
JOBS=${JOBS:-8}
FUZZ_SECONDS=${FUZZ_SECONDS:-60}
IMAGE_INSTRUCTIONS=100000000
IMAGE_SEED=1000
TERMINAL_SEEDS="0x2545F491 0x1B873593 0x85EBCA6B 0xC2B2AE35 0x27D4EB2F 0x165667B1 0x9E3779B9 0x7FEB352D"
TERMINAL_BYTES=1250000   # per seed: 10^7 in all
KEY_EVENTS=250000        # per seed
OUT=build-stress
SRC=$PWD

export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$SRC/tests/stress/lsan.supp:print_suppressions=0

quiet() { # runs a build command, shows its output only when it fails
    local log
    log=$(mktemp)
    if ! "$@" >"$log" 2>&1; then cat "$log"; rm -f "$log"; echo "stress: build failed: $*"; exit 1; fi
    rm -f "$log"
}

scripts/install-deps.sh stress || exit 1
echo "stress: building (sanitizer build in build-asan, libFuzzer targets with clang in build-fuzz)"
quiet cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTAVRO_SANITIZE=ON
quiet cmake --build build-asan -j "$JOBS" --target tavro tavro-as tavro-disk tavro-dis tavro-stress-terminal
quiet env CC=clang-19 CXX=clang++-19 cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRO_FUZZ=ON \
    -DBUILD_TESTING=OFF
quiet cmake --build build-fuzz -j "$JOBS" --target fuzz_interp fuzz_asm fuzz_tape fuzz_disk
rm -rf "$OUT" && mkdir -p "$OUT"
failed=""

echo "stress: 1. random guest images, $IMAGE_INSTRUCTIONS instructions, seeds from $IMAGE_SEED"
python3 tests/stress/images.py build-asan "$IMAGE_INSTRUCTIONS" "$IMAGE_SEED" "$OUT/images" || failed="$failed images"

echo "stress: 2. terminal, seeds $TERMINAL_SEEDS: $TERMINAL_BYTES bytes and $KEY_EVENTS key events each"
pids=""
for s in $TERMINAL_SEEDS; do
    build-asan/tests/stress/tavro-stress-terminal "$s" "$TERMINAL_BYTES" "$KEY_EVENTS" \
        >"$OUT/terminal-$s.out" 2>"$OUT/terminal-$s.err" &
    pids="$pids $!"
done
set -- $TERMINAL_SEEDS
for p in $pids; do
    if ! wait "$p"; then failed="$failed terminal-$1"; fi
    tail -n 1 "$OUT/terminal-$1.err"
    grep -q "runtime error\|ERROR:" "$OUT/terminal-$1.err" && failed="$failed terminal-$1"
    shift
done

echo "stress: 3. libFuzzer, $FUZZ_SECONDS s each, seed 1"
mkdir -p "$OUT/corpus/asm" "$OUT/corpus/tape"
cp guest/*.s bench/*.s tests/e2e/data/*.mac "$OUT/corpus/asm/" 2>/dev/null
build-asan/tavro-as -o "$OUT/corpus/tape/monitor.lda" guest/monitor.s >/dev/null 2>&1 || true
pids=""
for t in fuzz_interp fuzz_asm fuzz_tape fuzz_disk; do
    mkdir -p "$OUT/corpus/${t#fuzz_}" "$OUT/$t"
    (cd "$OUT/$t" && exec "$SRC/build-fuzz/tests/stress/$t" -max_total_time="$FUZZ_SECONDS" -seed=1 \
        -rss_limit_mb=4096 -print_final_stats=1 "$SRC/$OUT/corpus/${t#fuzz_}" >log 2>&1) &
    pids="$pids $!"
done
set -- fuzz_interp fuzz_asm fuzz_tape fuzz_disk
for p in $pids; do
    if wait "$p"; then
        echo "$1: $(grep -o 'stat::number_of_executed_units: [0-9]*' "$OUT/$1/log" | cut -d' ' -f2) inputs, no fault"
    else
        failed="$failed $1"
        echo "$1: FAILED, see $OUT/$1/log and the crash file beside it:"
        grep -A3 "ERROR\|runtime error\|^[a-z ]*:.*" "$OUT/$1/log" | head -20
    fi
    shift
done

echo "stress: 4. bad disk images on the sanitizer binary"
TAVRO_BUILD=$SRC/build-asan TAVRO_SOURCE=$SRC python3 tests/e2e/test_images.py >"$OUT/images-e2e.log" 2>&1 \
    || failed="$failed bad-images"
tail -n 1 "$OUT/images-e2e.log"; grep FAIL "$OUT/images-e2e.log"

echo "stress: 5. hostile sources for tavro-as on the sanitizer binary"
H=$OUT/hostile && mkdir -p "$H/dir" && mkfifo "$H/fifo"
python3 - "$H" <<'EOF'
import sys
d = sys.argv[1]
cases = {
    "nest-group.s": ".word " + "<" * 50000 + "1" + ">" * 50000 + "\n",
    "nest-minus.s": ".word " + "-" * 100000 + "1\n",
    "nest-1001.s": ".word " + "<" * 1001 + "1" + ">" * 1001 + "\n",
    "nest-cond.s": ".if eq 0\n" * 5000 + ".endc\n" * 5000,
    "double.mac": ".macro d a\n d <a'a>\n.endm\n d x\n",
    "double-irp.mac": ".macro d a\n .irp x,<a>\n d <x'x>\n .endr\n.endm\n d y\n",
    "recurse.mac": ".macro r\n r\n.endm\n r\n",
    "repeats.mac": ".rept 77777\n.rept 77777\n.rept 77777\nx=1\n.endr\n.endr\n.endr\n",
    "zero.mac": '.include "/dev/zero"\n',
    "random.mac": '.include "/dev/urandom"\n',
    "fifo.mac": '.include "fifo"\n',
    "dir.mac": '.include "dir"\n',
}
for name, text in cases.items():
    open(d + "/" + name, "w").write(text)
EOF
for f in "$H"/*.s "$H"/*.mac; do
    timeout 60 build-asan/tavro-as -o "$H/out.bin" "$f" >"$f.out" 2>"$f.err"
    rc=$?
    if [ "$rc" != 1 ] || [ -e "$H/out.bin" ] || grep -q "ERROR: \|runtime error" "$f.err"; then
        failed="$failed hostile-$(basename "$f")"
        echo "$(basename "$f"): FAILED (status $rc), see $f.err"
    else
        echo "$(basename "$f"): $(head -n 1 "$f.err")"
    fi
    rm -f "$H/out.bin"
done

echo "stress: 6. hostile input for tavro-disk and tavro-dis on the sanitizer build"
TAVRO_BUILD=$SRC/build-asan TAVRO_SOURCE=$SRC python3 tests/e2e/test_tool_inputs.py >"$OUT/tool-inputs.log" 2>&1 \
    || failed="$failed tool-inputs"
tail -n 1 "$OUT/tool-inputs.log"; grep FAIL "$OUT/tool-inputs.log"

if [ -n "$failed" ]; then
    echo "stress: FAILED:$failed (logs in $OUT/)"
    exit 1
fi
echo "stress: nothing found"

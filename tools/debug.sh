#!/usr/bin/env bash
# Starts the bench on an image with a GDB server on a free loopback port, then
# gdb-multiarch on the same image with its symbols, attached. When GDB quits
# (it detaches), the bench runs on to its limit and writes its outputs; this
# script waits for that. The bench's own messages go to a log file, so that
# GDB has the terminal to itself.
#   tools/debug.sh BUILD_DIR [IMAGE] [tm4c-sim options...]
set -euo pipefail

build=${1:?usage: tools/debug.sh BUILD_DIR [IMAGE] [tm4c-sim options...]}
shift
image=$build/firmware/app/melody.elf
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  image=$1
  shift
fi
out=$build/debug
mkdir -p "$out"
log=$out/tm4c-sim.log

# In a session of its own, so that Ctrl-C at this terminal reaches GDB (which
# passes it on as the protocol's interrupt) and not the bench.
setsid "$build/sim/cli/tm4c-sim" "$image" --gdb 0 --out "$out" "$@" > "$log" 2>&1 < /dev/null &
bench=$!
stop_bench() { kill "$bench" 2> /dev/null || true; }
trap stop_bench TERM HUP
# Ctrl-C while GDB runs is GDB's (it interrupts the target); only once GDB
# has quit does it stop the bench.
trap : INT

port=
for _ in $(seq 100); do
  port=$(sed -n 's/.*GDB server listening on .* port \([0-9]*\).*/\1/p' "$log")
  [ -n "$port" ] && break
  if ! kill -0 "$bench" 2> /dev/null; then
    cat "$log" >&2
    exit 1
  fi
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "debug.sh: the bench did not start its GDB server; see $log" >&2
  stop_bench
  exit 1
fi

echo "bench on 127.0.0.1:$port, its messages in $log; outputs go to $out"
gdb-multiarch -q -x "$(dirname "$0")/bench.gdb" -ex "target remote 127.0.0.1:$port" "$image" || true
trap stop_bench INT
wait "$bench" || status=$?
echo "tm4c-sim ended with status ${status:-0}; its messages:"
tail -n 5 "$log"
exit "${status:-0}"

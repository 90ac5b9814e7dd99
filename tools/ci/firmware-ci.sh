#!/usr/bin/env bash
# The bench in another firmware project's CI: the one script the example
# workflow (docs/ci/firmware-ci.yml) calls, step by step.
#
#   firmware-ci.sh install BENCH_SOURCE PREFIX
#       builds tm4c-sim and tm4c-coverage from a checkout of the bench (in
#       BENCH_SOURCE/build-ci, or in $BENCH_BUILD_DIR when that names a build
#       already made) and installs them into PREFIX
#   firmware-ci.sh check PREFIX IMAGE TUNE OUT
#       runs IMAGE on PREFIX's tm4c-sim held to the tune file TUNE: the
#       outputs and the JUnit report (OUT/tm4c-sim-junit.xml) go to OUT, the
#       JSON trace is checked against the trace schema when Python's
#       jsonschema is there, and a summary goes to $GITHUB_STEP_SUMMARY when
#       set. Exits with tm4c-sim's code (0 met, 3 end state, 4 not met, ...).
set -euo pipefail

usage() {
  sed -n '4,14p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

install_bench() {
  local source=$1 prefix=$2
  local build=${BENCH_BUILD_DIR:-}
  if [ -z "$build" ]; then
    build=$source/build-ci
    cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release
    cmake --build "$build" -j "$(nproc)" --target tm4c-sim tm4c-coverage man_pages
  fi
  cmake --install "$build" --prefix "$prefix"
  "$prefix/bin/tm4c-sim" --version | head -n 1
}

check_image() {
  local prefix=$1 image=$2 tune=$3 out=$4
  local junit=$out/tm4c-sim-junit.xml
  mkdir -p "$out"
  local code=0
  "$prefix/bin/tm4c-sim" "$image" --expect "$tune" --junit "$junit" --out "$out" >"$out/tm4c-sim.log" 2>&1 ||
    code=$?
  cat "$out/tm4c-sim.log"
  local trace
  trace=$out/$(basename "${image%.*}").json
  local schema=$prefix/share/tm4c-sim/trace.schema.json
  if [ -f "$trace" ] && python3 -c 'import jsonschema' 2>/dev/null; then
    python3 - "$schema" "$trace" <<'PY'
import json, sys
import jsonschema
schema, trace = (json.load(open(path, encoding="utf-8")) for path in sys.argv[1:3])
jsonschema.Draft202012Validator(schema).validate(trace)
print(f"firmware-ci: {sys.argv[2]} matches the trace schema")
PY
  fi
  if [ -n "${GITHUB_STEP_SUMMARY:-}" ]; then
    {
      echo "### $(basename "$image") on the bench: exit $code"
      echo '```'
      grep -E '^-- expectation' "$out/tm4c-sim.log" || tail -n 3 "$out/tm4c-sim.log"
      echo '```'
    } >>"$GITHUB_STEP_SUMMARY"
  fi
  echo "firmware-ci: tm4c-sim exited $code; JUnit report: $junit"
  return "$code"
}

[ $# -ge 1 ] || usage
step=$1
shift
case $step in
  install) [ $# -eq 2 ] || usage; install_bench "$@" ;;
  check) [ $# -eq 4 ] || usage; check_image "$@" ;;
  *) usage ;;
esac

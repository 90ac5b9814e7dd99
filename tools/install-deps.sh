#!/usr/bin/env bash
# Installs the Debian 12 packages a command needs, only those that are
# missing, then the run page's npm packages (web/). The CPU emulator is not
# among them: it is built from third_party/unicorn (`patch` applies our
# changes to it). Uses sudo when not run as root.
#   tools/install-deps.sh --run    what `make run` and `make play` need: the
#                                  cross compiler, the bench's libraries, Node.js
#   tools/install-deps.sh --debug  that, and gdb-multiarch for `make debug`
#   tools/install-deps.sh          what `make test` needs: all of the above and
#                                  the test tools (GoogleTest, the analysers,
#                                  clang for the sanitizer build, Chromium, a
#                                  sound server, OpenOCD, lcov, QEMU, the
#                                  install and CI checks' tools)
#   tools/install-deps.sh --bench  the same, for `make bench` (its QEMU
#                                  comparison uses the tests' QEMU)
set -euo pipefail

# Building and running the bench and the firmware. libdw-dev: the coverage
# tool (tm4c-coverage) is part of the bench's build.
run_packages=(
  cmake make g++ pkg-config patch
  gcc-arm-none-eabi binutils-arm-none-eabi
  libcapstone-dev libelf-dev libsndfile1-dev nlohmann-json3-dev libcli11-dev libfmt-dev
  libtomlplusplus-dev libpulse-dev zlib1g-dev libdw-dev
)
debug_packages=(gdb-multiarch)
# The tests: GoogleTest; the analysers (clang-tidy's cached run is a Python
# script); clang and its sanitizer and fuzzer run-times; the browser for the
# page; a private sound server and its recorder for --play; OpenOCD for the
# flashing configuration; lcov for `make coverage`; time for `make bench`;
# help2man, dpkg-dev and man-db for the install and package checks; the
# schema and JUnit readers of the CI checks; QEMU's Cortex-M4 board as the
# exception model's independent oracle (about 45 MB with its data).
test_packages=(
  libgtest-dev
  clang-tidy cppcheck python3
  clang libclang-rt-14-dev
  chromium
  pulseaudio pulseaudio-utils
  openocd lcov time
  help2man dpkg-dev man-db python3-jsonschema python3-junitparser python3-yaml
  qemu-system-arm
)

packages=("${run_packages[@]}")
case "${1:-}" in
  --run) ;;
  --debug) packages+=("${debug_packages[@]}") ;;
  "") packages+=("${debug_packages[@]}" "${test_packages[@]}") ;;
  # The benchmark compares with QEMU, which the tests install already.
  --bench) packages+=("${debug_packages[@]}" "${test_packages[@]}") ;;
  *) echo "install-deps.sh: error: unknown option $1 (--run, --debug, --bench or none)" >&2; exit 1 ;;
esac

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
# Node.js may come from elsewhere than Debian (it carries its own npm then),
# so it is looked for as commands rather than packages.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then missing+=(nodejs npm); fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  as_root=()
  if [ "$(id -u)" -ne 0 ]; then as_root=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The run page's packages, exactly as package-lock.json pins them. npm ci
# starts from an empty node_modules, so it runs only when the lock file has
# changed since the last install: a current node_modules needs no network.
web="$(cd "$(dirname "$0")/.." && pwd)/web"
stamp="$web/node_modules/.installed-from-lock"
lock_sum=$(sha256sum "$web/package-lock.json" | cut -d' ' -f1)
if [ "$(cat "$stamp" 2>/dev/null)" != "$lock_sum" ]; then
  echo "installing the run page's npm packages (npm ci in web/)"
  (cd "$web" && npm ci --ignore-scripts --no-audit --no-fund)
  echo "$lock_sum" >"$stamp"
fi

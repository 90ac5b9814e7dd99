#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the bench and the tests need,
# only those that are missing, then the run page's npm packages (web/).
# The CPU emulator is not among them: it is built from third_party/unicorn
# (`patch` applies our changes to it).
# Uses sudo when not run as root.
#   tools/install-deps.sh          what `make run` and `make test` need
#   tools/install-deps.sh --bench  that, and QEMU for `make bench`'s comparison
set -euo pipefail

packages=(
  cmake make g++ pkg-config time patch
  gcc-arm-none-eabi binutils-arm-none-eabi
  libcapstone-dev libelf-dev libsndfile1-dev nlohmann-json3-dev libcli11-dev libfmt-dev
  libgtest-dev
  openocd libdw-dev lcov clang-tidy cppcheck
  libtomlplusplus-dev libpulse-dev pulseaudio pulseaudio-utils
  clang libclang-rt-14-dev
  zlib1g-dev chromium
  gdb-multiarch
)
# The benchmark runs the same images on QEMU (about 45 MB with its data).
if [ "${1:-}" = "--bench" ]; then packages+=(qemu-system-arm); fi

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

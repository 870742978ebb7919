#!/usr/bin/env bash
# Makes sure the Debian packages the build needs are present. As root it installs what is
# missing; as anyone else it prints the one apt line needed and fails.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libsdl2-dev                                   # window backend
  libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri   # OpenGL 4.5 through EGL / Mesa (software where no GPU)
  libpng-dev libjpeg62-turbo-dev zlib1g-dev     # image files
  libsquish-dev                                 # DXT compression
  libfreetype-dev libfontconfig-dev fonts-liberation2 fonts-dejavu-core   # kernel font
  libgtest-dev libgmock-dev libbenchmark-dev    # tests and benchmarks
  xvfb                                          # the window-mode tests' virtual display
)
if [[ "${1:-}" == "--fuzz" ]]; then
  packages+=(clang libclang-rt-14-dev)
fi
if [[ "${1:-}" == "--callgrind" ]]; then
  packages+=(valgrind)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "qzKernel needs these Debian packages; install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2

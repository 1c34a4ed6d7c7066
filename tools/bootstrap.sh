#!/usr/bin/env bash
# Makes sure this Debian 12 machine has what the build, the tests and the demo need.
# Does nothing when everything is present. As root it installs what is missing with apt-get;
# otherwise it names exactly what is missing and stops with status 1.
set -u

# Each row: a file or command that must exist, and the Debian package that provides it.
requirements=(
  "cmake                                cmake"
  "ninja                                ninja-build"
  "g++                                  g++"
  "aarch64-linux-gnu-g++                g++-aarch64-linux-gnu"
  "qemu-aarch64                         qemu-user"
  "readelf                              binutils"
  "clang++-14                           clang-14"
  "/usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a libclang-rt-14-dev"
  "/usr/include/gtest/gtest.h           libgtest-dev"
  "/usr/src/googletest/CMakeLists.txt   googletest"
  "/usr/include/benchmark/benchmark.h   libbenchmark-dev"
  "/usr/include/nlohmann/json.hpp       nlohmann-json3-dev"
  "/usr/include/toml++/toml.h           libtomlplusplus-dev"
  "python3                              python3"
  "x86_64-w64-mingw32-g++-posix         g++-mingw-w64-x86-64-posix"
  "x86_64-w64-mingw32-objdump           binutils-mingw-w64-x86-64"
  "x86_64-w64-mingw32-widl              mingw-w64-tools"
  "wine                                 wine"
  "/usr/lib/wine/wine64                 wine64"
  "xvfb-run                             xvfb"
  "xauth                                xauth"
  "flock                                util-linux"
  "tmux                                 tmux"
  "node                                 nodejs"
  "npm                                  npm"
)

missing_packages=()
missing_items=()
for row in "${requirements[@]}"; do
  read -r item package <<<"$row"
  if [[ "$item" == /* ]]; then
    [ -e "$item" ] && continue
  else
    command -v "$item" >/dev/null 2>&1 && continue
  fi
  missing_items+=("$item")
  [[ " ${missing_packages[*]} " == *" $package "* ]] || missing_packages+=("$package")
done

[ ${#missing_packages[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "bootstrap: missing ${missing_items[*]}" >&2
  echo "bootstrap: install them with: sudo apt-get install ${missing_packages[*]}" >&2
  exit 1
fi

echo "bootstrap: installing ${missing_packages[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -q >&2 && apt-get install -y -q "${missing_packages[@]}" >&2 || {
  echo "bootstrap: apt-get could not install ${missing_packages[*]}" >&2
  exit 1
}

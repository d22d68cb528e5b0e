#!/usr/bin/env bash
# One entry point for a fresh Debian machine:
#   scripts/dev.sh demo   install what is missing, build the package, run the quick start
#   scripts/dev.sh test   install what is missing, then run every check and test suite
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
venv="$root/.venv"
jobs=$(nproc)

apt_packages=(g++ cmake ninja-build pkg-config libicu-dev libgtest-dev libtbb-dev unicode-data
  clang-format python3-dev python3-venv python3-doc)

log() { printf '\n== %s\n' "$*"; }

install_system_packages() {
  local missing=()
  for p in "${apt_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  log "installing system packages: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
}

make_venv() {
  [ -x "$venv/bin/python" ] || python3 -m venv "$venv"
  "$venv/bin/python" -m pip install -q --upgrade pip
}

# Builds the wheel (optionally with extra CMake definitions) and installs it into the venv.
install_package() {
  rm -rf "$root/dist"
  "$venv/bin/python" -m pip wheel -q --no-deps -w "$root/dist" "$@" "$root"
  "$venv/bin/python" -m pip install -q --force-reinstall --no-deps "$root"/dist/*.whl
}

demo() {
  install_system_packages
  make_venv
  install_package
  "$venv/bin/python" examples/quickstart.py
}

check_format() {
  log "clang-format"
  git ls-files -z -- 'src/*.h' 'src/*.cc' 'tests/*.h' 'tests/*.cc' |
    xargs -0 clang-format --dry-run -Werror
}

cpp_tests() {  # build dir, then extra CMake definitions
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -G Ninja -DPELLOMANTIX_BUILD_TESTS=ON \
    -DPELLOMANTIX_STRICT_WARNINGS=ON "$@" >/dev/null
  ninja -C "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

test_all() {
  install_system_packages
  make_venv
  "$venv/bin/python" -m pip install -q -r requirements-test.txt
  check_format

  log "wheel (strict warnings) and abi3audit"
  install_package -C cmake.define.PELLOMANTIX_STRICT_WARNINGS=ON
  "$venv/bin/abi3audit" --strict --report "$root"/dist/*.whl

  log "C++ tests"
  cpp_tests "$root/build/cpp-tests"
  log "C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    cpp_tests "$root/build/cpp-asan" -DCMAKE_BUILD_TYPE=Debug -DPELLOMANTIX_SANITIZE=address,undefined
  log "C++ tests under ThreadSanitizer (suppressions: tests/cpp/tsan.supp, set by CTest)"
  cpp_tests "$root/build/cpp-tsan" -DCMAKE_BUILD_TYPE=Debug -DPELLOMANTIX_SANITIZE=thread

  log "Python tests"
  "$venv/bin/python" -m pytest -q tests/python

  log "chunk-boundary correctness (small corpus)"
  "$venv/bin/python" benchmarks/correctness.py --small
}

case "${1:-}" in
  demo) demo ;;
  test) test_all ;;
  *)
    echo "usage: $0 demo|test" >&2
    exit 2
    ;;
esac

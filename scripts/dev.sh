#!/usr/bin/env bash
# One entry point for a fresh Debian machine; each command first installs what is missing:
#   scripts/dev.sh demo     build the package, run the quick start
#   scripts/dev.sh test     run every check and test suite (what CI runs)
#   scripts/dev.sh cpp      one Release build of the C++ tests (strict warnings), then CTest
#   scripts/dev.sh py       build the wheel (strict warnings), install it into .venv, run pytest
#   scripts/dev.sh format   clang-format the C++ sources and tests in place
#   scripts/dev.sh fuzz [SECONDS]   build the fuzz targets and run each for SECONDS (default 600)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
venv="$root/.venv"
jobs=$(nproc)

apt_packages=(g++ cmake ninja-build pkg-config libicu-dev libgtest-dev unicode-data
  clang-format python3-dev python3-venv python3-doc clang)

log() { printf '\n== %s\n' "$*"; }

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
apt_updated=0
apt_update_once() {
  [ "$apt_updated" -eq 1 ] && return 0
  "${sudo[@]}" apt-get update -qq
  apt_updated=1
}

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'; }

install_missing() {  # Debian packages
  local missing=() p
  for p in "$@"; do installed "$p" || missing+=("$p"); done
  [ ${#missing[@]} -eq 0 ] && return 0
  log "installing system packages: ${missing[*]}"
  apt_update_once
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
}

# The sanitizer and fuzzer runtimes that the installed clang links come in a package of its
# major version (Debian 12's clang 14: libclang-rt-14-dev).
install_clang_runtime() {
  local package
  package="libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev"
  installed "$package" && return 0
  apt_update_once
  if apt-cache show "$package" >/dev/null 2>&1; then
    install_missing "$package"
  else
    echo "no package $package: the fuzz targets need the runtime of $(clang --version | head -n 1)" >&2
  fi
}

install_system_packages() {
  install_missing "${apt_packages[@]}"
  install_clang_runtime
}

make_venv() {  # folder, interpreter
  [ -x "$1/bin/python" ] || "$2" -m venv "$1"
  "$1/bin/python" -m pip install -q --upgrade pip
}

# A virtual environment with what the test suites need beside the package: the dependency
# group "test" of pyproject.toml (which pip reads from version 25.1).
make_test_venv() {  # folder, interpreter
  make_venv "$@"
  "$1/bin/python" -m pip install -q --group test
}

# Builds the wheel (optionally with extra CMake definitions) and installs it into the venv.
install_package() {
  rm -rf "$root/dist"
  "$venv/bin/python" -m pip wheel -q --no-deps -w "$root/dist" "$@" "$root"
  "$venv/bin/python" -m pip install -q --force-reinstall --no-deps "$root"/dist/*.whl
}

# The wheel as CI builds it, with -Wall -Wextra -Werror.
install_strict_package() { install_package -C cmake.define.PELLOMANTIX_STRICT_WARNINGS=ON; }

demo() {
  install_system_packages
  make_venv "$venv" python3
  install_package
  "$venv/bin/python" examples/quickstart.py
}

# The C++ files under clang-format: those of src/ and tests/ that git tracks or would track.
formatted_files() {
  git ls-files -z --cached --others --exclude-standard -- 'src/*.h' 'src/*.cc' 'tests/*.h' \
    'tests/*.cc'
}

check_format() {
  log "clang-format"
  formatted_files | xargs -0 clang-format --dry-run -Werror
}

format_in_place() {
  install_missing clang-format
  formatted_files | xargs -0 clang-format -i
}

cpp_tests() {  # build dir, then extra CMake definitions
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -G Ninja -DPELLOMANTIX_BUILD_TESTS=ON \
    -DPELLOMANTIX_STRICT_WARNINGS=ON "$@" >/dev/null
  ninja -C "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

# --- fuzzing -------------------------------------------------------------------------------

# Runs one fuzz target for a number of seconds on its seeds (tests/fuzz/corpus/NAME, read only)
# and a working corpus in the build directory; prints its executions and coverage.
fuzz_one() {  # binary, seconds
  local binary=$1 seconds=$2
  local name dir
  name=$(basename "$binary" _fuzz)
  dir=$(dirname "$binary")
  mkdir -p "$dir/corpus-$name" "$dir/artifacts-$name"
  local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
    -artifact_prefix="$dir/artifacts-$name/")
  [ -f "$root/tests/fuzz/$name.dict" ] && args+=(-dict="$root/tests/fuzz/$name.dict")
  if ! "$binary" "${args[@]}" "$dir/corpus-$name" "$root/tests/fuzz/corpus/$name" \
    >"$dir/$name.log" 2>&1; then
    tail -n 60 "$dir/$name.log"
    echo "fuzz target $name failed; reproducer in $dir/artifacts-$name/" >&2
    return 1
  fi
  local executions coverage
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/$name.log")
  coverage=$(grep -o 'cov: [0-9]*' "$dir/$name.log" | tail -n 1)
  printf '%-20s %s s, %s executions, %s\n' "$name" "$seconds" "$executions" "$coverage"
}

# Builds every tests/fuzz/*_fuzz.cc with clang, ASan and UBSan, and runs them, as many at once
# as there are cores.
fuzz_all() {  # seconds per target
  local seconds=$1 dir="$root/build/fuzz"
  CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPELLOMANTIX_BUILD_FUZZERS=ON -DPELLOMANTIX_SANITIZE=address,undefined >/dev/null
  ninja -C "$dir" -j "$jobs"
  local failed=0 binary
  for binary in "$dir"/*_fuzz; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || failed=1; done
    fuzz_one "$binary" "$seconds" &
  done
  while [ "$(jobs -rp | wc -l)" -gt 0 ]; do wait -n || failed=1; done
  return "$failed"
}

# --- the Python suite on the other CPython versions -----------------------------------------

# The one abi3 wheel is for CPython 3.9 and later; besides the venv's interpreter, the suite
# runs on each of these that pyenv has installed.
other_pythons=(3.9 3.10 3.12 3.13)

python_prefix() {  # version: the folder of pyenv's latest CPython of that version, if any
  command -v pyenv >/dev/null || return 1
  local full
  full=$(pyenv latest "$1" 2>/dev/null) || return 1
  pyenv prefix "$full" 2>/dev/null
}

# Installs the wheel already built in dist/ into a virtual environment of each of those
# versions (build/venv-VERSION) with the test dependencies, and runs the suite there. As
# in the sanitized runs, the HTML differential test is left out: it drives the C++ driver,
# not the module.
pytest_other_pythons() {
  local version prefix env
  for version in "${other_pythons[@]}"; do
    if ! prefix=$(python_prefix "$version"); then
      echo "CPython $version: not installed by pyenv here, skipped"
      continue
    fi
    log "Python tests on CPython $version ($prefix)"
    env="$root/build/venv-$version"
    make_test_venv "$env" "$prefix/bin/python3"
    "$env/bin/python" -m pip install -q --force-reinstall --no-deps "$root"/dist/*.whl
    "$env/bin/python" -m pytest -q -p no:cacheprovider --hypothesis-profile=ci \
      --ignore=tests/python/test_html_differential.py tests/python
  done
}

# --- the Python suite on sanitized builds ------------------------------------------------------

# The interpreter is not instrumented, so the sanitizer runtime has to be loaded before it
# (LD_PRELOAD), together with libstdc++: otherwise the runtime, set up before the module
# brings libstdc++ in, cannot find the real __cxa_throw that it intercepts.
sanitizer_preload() {  # runtime: asan or tsan
  echo "$(gcc -print-file-name="lib$1.so") $(gcc -print-file-name=libstdc++.so)"
}

# Builds the module with sanitizers into build/NAME-site, which shadows the installed package
# on PYTHONPATH for the pytest run that follows.
sanitized_site() {  # name, sanitizers
  local name=$1 sanitizers=$2
  rm -rf "$root/build/$name-dist" "$root/build/$name-site"
  "$venv/bin/python" -m pip wheel -q --no-deps -w "$root/build/$name-dist" \
    -C build-dir="build/python-$name" -C cmake.build-type=RelWithDebInfo \
    -C cmake.define.PELLOMANTIX_SANITIZE="$sanitizers" "$root"
  "$venv/bin/python" -m pip install -q --no-deps --target "$root/build/$name-site" \
    "$root/build/$name-dist"/*.whl
}

# The sanitized runs leave out the HTML differential test: it drives the C++ html_to_text
# driver, not the module, and the C++ suites already run that code under the sanitizers.
sanitized_pytest() {
  "$venv/bin/python" -m pytest -q -p no:cacheprovider --hypothesis-profile=ci \
    --ignore=tests/python/test_html_differential.py tests/python
}

# ASan and UBSan over the Python suite. PYTHONMALLOC=malloc sends every Python object through
# the sanitizer's allocator, so a use after free of an object is caught, and LeakSanitizer can
# see every block: a lost reference to an object shows up as a leak at exit. CPython 3.11
# leaves nothing unreachable at exit, so no suppression is needed.
#
# The worker pool's threads live until the process ends, so LeakSanitizer scans them at exit;
# intercepting __tls_get_addr, GCC 12's runtime takes a bogus range for such a thread's dynamic
# TLS block on this glibc and crashes ("Tracer caught signal 11"). Without the interception it
# reaches those blocks like any other heap block, and leaks are still found.
pytest_asan() {
  sanitized_site asan address,undefined
  LD_PRELOAD="$(sanitizer_preload asan)" PYTHONMALLOC=malloc PYTHONPATH="$root/build/asan-site" \
    ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 sanitized_pytest
}

# TSan over the Python suite, which runs chunk_files (the batch on the worker pool) from
# several Python threads. The interpreter's lock is a pthread mutex and condition variable,
# which the runtime intercepts, so hand-offs between Python threads are seen.
pytest_tsan() {
  sanitized_site tsan thread
  LD_PRELOAD="$(sanitizer_preload tsan)" PYTHONPATH="$root/build/tsan-site" \
    TSAN_OPTIONS="halt_on_error=1:suppressions=$root/tests/cpp/tsan.supp" sanitized_pytest
}

# The quick loops: one side built and tested as in CI, without sanitizers. The Python suite
# draws fresh hypothesis examples (CI's are derandomized) and runs the HTML differential test
# only once the C++ tests have built its driver.
quick_cpp() {
  install_system_packages
  cpp_tests "$root/build/cpp-tests"
}

quick_py() {
  install_system_packages
  make_test_venv "$venv" python3
  install_strict_package
  "$venv/bin/python" -m pytest -q tests/python
}

test_all() {
  install_system_packages
  make_test_venv "$venv" python3
  check_format
  log "include layers" && "$venv/bin/python" tools/check_layers.py src

  log "wheel (strict warnings) and abi3audit"
  install_strict_package
  "$venv/bin/abi3audit" --strict --report "$root"/dist/*.whl

  log "C++ tests"
  cpp_tests "$root/build/cpp-tests"
  log "C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    cpp_tests "$root/build/cpp-asan" -DCMAKE_BUILD_TYPE=Debug -DPELLOMANTIX_SANITIZE=address,undefined
  log "C++ tests under ThreadSanitizer (suppressions: tests/cpp/tsan.supp, set by CTest)"
  cpp_tests "$root/build/cpp-tsan" -DCMAKE_BUILD_TYPE=Debug -DPELLOMANTIX_SANITIZE=thread

  log "Python tests"
  "$venv/bin/python" -m pytest -q --hypothesis-profile=ci tests/python
  pytest_other_pythons
  log "Python tests on a module built with AddressSanitizer and UndefinedBehaviorSanitizer"
  pytest_asan
  log "Python tests on a module built with ThreadSanitizer"
  pytest_tsan

  log "fuzz targets, 60 seconds each"
  fuzz_all 60

  log "chunk-boundary correctness (small corpus)"
  "$venv/bin/python" benchmarks/correctness.py --small
}

case "${1:-}" in
  demo) demo ;;
  test) test_all ;;
  cpp) quick_cpp ;;
  py) quick_py ;;
  format) format_in_place ;;
  fuzz)
    install_system_packages
    fuzz_all "${2:-600}"
    ;;
  *)
    echo "usage: $0 demo|test|cpp|py|format|fuzz [SECONDS]" >&2
    exit 2
    ;;
esac

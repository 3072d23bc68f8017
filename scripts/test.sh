#!/usr/bin/env bash
# Builds and runs every test twice: in a Release build, and in a Debug build
# under AddressSanitizer and UndefinedBehaviorSanitizer, where any sanitizer
# report or leak fails the test. Between the two, the tree's formatting and
# clang-tidy are checked (scripts/lint.sh). Then builds once with clang, whose
# warnings differ from GCC's, and runs the unit tests there. Warnings are
# errors in all three. Last, the command's own tests (its threads: the
# directory listing, the FAT read, the chain walks) run once more under
# ThreadSanitizer, where a race fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DFATEXTENTS_WERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
bash scripts/lint.sh build

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFATEXTENTS_SANITIZE=ON -DFATEXTENTS_WERROR=ON
cmake --build build-asan -j "$jobs"
# The DLL under Wine, the fuzzers and the packages have builds of their own,
# made once by the Release run; the fuzzers run under both sanitizers there.
ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE 'wine|fuzz|packaging'

# The Windows DLL, the fuzzers and the packages are left to the Release run.
cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DFATEXTENTS_WERROR=ON -DFATEXTENTS_WIN_TESTS=OFF
cmake --build build-clang -j "$jobs"
ctest --test-dir build-clang --output-on-failure -j "$jobs" -LE 'wine|fuzz|packaging'

# ThreadSanitizer: the command and its tests only, which run report and map
# on volumes whose directories and cross-links span the threads. A race is a
# report and exit status 66 of the command or of the test binary.
export TSAN_OPTIONS=halt_on_error=1:exitcode=66:second_deadlock_stack=1
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFATEXTENTS_WERROR=ON \
  -DFATEXTENTS_WIN_TESTS=OFF \
  -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_C_FLAGS=-fsanitize=thread \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread
cmake --build build-tsan -j "$jobs" --target fatextents_tool fatextents_tool_tests
build-tsan/tests/tool/fatextents_tool_tests

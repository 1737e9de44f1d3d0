# Fuzzers (clang's libFuzzer with ASan and UBSan) over the portable core and
# the native fakes, run by scripts/fuzz.sh (fuzz/CMakeLists.txt).
set(TARVEL_FUZZ_SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g)
# The coverage build (preset fuzz-coverage) counts lines for scripts/fuzz.sh --coverage.
option(TARVEL_FUZZ_COVERAGE "clang source-based coverage in the fuzzers" OFF)
if(TARVEL_FUZZ_COVERAGE)
  list(APPEND TARVEL_FUZZ_SANITIZE -fprofile-instr-generate -fcoverage-mapping)
endif()
# What the core and the fakes are compiled with.
set(TARVEL_NATIVE_COMPILE_OPTIONS ${TARVEL_FUZZ_SANITIZE} -fsanitize=fuzzer-no-link)
set(TARVEL_NATIVE_LINK_OPTIONS "")
# Programs at the top of the build tree, where the scripts run them.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

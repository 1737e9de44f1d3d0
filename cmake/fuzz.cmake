# Fuzzers (clang's libFuzzer with ASan and UBSan) over the portable core and
# the native fakes, run by scripts/fuzz.sh (fuzz/CMakeLists.txt).
set(TARVEL_FUZZ_SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g)
# What the core and the fakes are compiled with.
set(TARVEL_NATIVE_COMPILE_OPTIONS ${TARVEL_FUZZ_SANITIZE} -fsanitize=fuzzer-no-link)
set(TARVEL_NATIVE_LINK_OPTIONS "")
# Programs at the top of the build tree, where the scripts run them.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# Native Linux build: the portable core and its unit tests under ASan and
# UBSan, and the benchmarks (optimised, without sanitizers).
set(TARVEL_SANITIZE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
# What the core and the code of the tests are compiled and linked with.
set(TARVEL_NATIVE_COMPILE_OPTIONS -Wall -Wextra ${TARVEL_SANITIZE})
set(TARVEL_NATIVE_LINK_OPTIONS ${TARVEL_SANITIZE})
# Programs at the top of the build tree, where the scripts run them.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

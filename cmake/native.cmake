# Native Linux build: the portable core and its unit tests under ASan and
# UBSan, and the benchmarks (optimised, without sanitizers).
set(TARVEL_SANITIZE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)

add_library(tarvel_core STATIC ${TARVEL_CORE_SOURCES})
target_include_directories(tarvel_core PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_compile_options(tarvel_core PRIVATE -Wall -Wextra ${TARVEL_SANITIZE})
target_link_options(tarvel_core PUBLIC ${TARVEL_SANITIZE})

find_package(GTest REQUIRED)
file(GLOB UNIT_TEST_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/unit/*.cpp)
add_executable(unit_tests ${UNIT_TEST_SOURCES})
# The native-messaging host's message checks are portable too.
target_sources(unit_tests PRIVATE ${PROJECT_SOURCE_DIR}/host/messages.cpp ${PROJECT_SOURCE_DIR}/host/caller_check.cpp)
target_include_directories(unit_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/unit ${PROJECT_SOURCE_DIR})
target_compile_options(unit_tests PRIVATE -Wall -Wextra ${TARVEL_SANITIZE})
target_link_libraries(unit_tests PRIVATE tarvel_core GTest::gtest GTest::gtest_main GTest::gmock)
add_test(NAME unit_tests COMMAND unit_tests)
set_tests_properties(unit_tests PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1")

# The fuzzers' regression check: each seed corpus replayed and a fixed number
# of new inputs, in their own clang build (build/fuzz).
add_test(NAME fuzz_replay COMMAND sh ${PROJECT_SOURCE_DIR}/scripts/fuzz.sh --replay 1000)

# Benchmarks are built here and run by scripts/bench.sh, never by the tests.
find_package(benchmark QUIET)
find_package(OpenSSL QUIET)
file(GLOB BENCH_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/bench/*.cpp)
if(benchmark_FOUND AND OpenSSL_FOUND AND BENCH_SOURCES)
  add_library(tarvel_core_bench STATIC ${TARVEL_CORE_SOURCES} ${PROJECT_SOURCE_DIR}/tests/unit/fake_platform.cpp
    ${PROJECT_SOURCE_DIR}/tests/unit/fake_text_convert.cpp)
  target_include_directories(tarvel_core_bench PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests/unit)
  target_compile_options(tarvel_core_bench PRIVATE -O2)
  foreach(source ${BENCH_SOURCES})
    get_filename_component(name ${source} NAME_WE)
    add_executable(${name} ${source})
    target_compile_options(${name} PRIVATE -O2)
    target_link_libraries(${name} PRIVATE tarvel_core_bench benchmark::benchmark OpenSSL::Crypto)
  endforeach()
endif()

# The method reference (docs/methods.md) against the type library and the plug-in's method names and table.
add_test(NAME method_reference
  COMMAND sh ${PROJECT_SOURCE_DIR}/tests/docs/check-method-reference.sh ${PROJECT_SOURCE_DIR})
# The page API's result forms and status texts (web/tarvel.js) against the reference's tables.
add_test(NAME page_api_reference
  COMMAND sh ${PROJECT_SOURCE_DIR}/tests/docs/check-page-api.sh ${PROJECT_SOURCE_DIR})

# Fuzzers (clang's libFuzzer with ASan and UBSan) over the portable core and
# the native fakes: one executable per fuzz/*_fuzz.cpp, run by scripts/fuzz.sh.
set(TARVEL_FUZZ_SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g)
# The coverage build (preset fuzz-coverage) counts lines for scripts/fuzz.sh --coverage.
option(TARVEL_FUZZ_COVERAGE "clang source-based coverage in the fuzzers" OFF)
if(TARVEL_FUZZ_COVERAGE)
  list(APPEND TARVEL_FUZZ_SANITIZE -fprofile-instr-generate -fcoverage-mapping)
endif()

add_library(tarvel_core_fuzz STATIC ${TARVEL_CORE_SOURCES})
target_include_directories(tarvel_core_fuzz PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_compile_options(tarvel_core_fuzz PRIVATE ${TARVEL_FUZZ_SANITIZE} -fsanitize=fuzzer-no-link)

# The fakes of the unit tests stand in for the Windows seam and the vendor
# library; every fake_*.cpp comes along, so new families' fakes do too.
find_package(GTest REQUIRED)
file(GLOB FUZZ_FAKE_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/unit/fake_*.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/support/*.cpp)
add_library(tarvel_fuzz_fakes OBJECT ${FUZZ_FAKE_SOURCES})
target_include_directories(tarvel_fuzz_fakes PUBLIC ${PROJECT_SOURCE_DIR}/tests/unit ${PROJECT_SOURCE_DIR}/fuzz/support)
target_compile_options(tarvel_fuzz_fakes PRIVATE ${TARVEL_FUZZ_SANITIZE} -fsanitize=fuzzer-no-link)
target_link_libraries(tarvel_fuzz_fakes PUBLIC tarvel_core_fuzz GTest::gtest)

file(GLOB FUZZ_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/fuzz/*_fuzz.cpp)
foreach(source ${FUZZ_SOURCES})
  get_filename_component(name ${source} NAME_WE)
  add_executable(${name} ${source} $<TARGET_OBJECTS:tarvel_fuzz_fakes>)
  target_compile_options(${name} PRIVATE -Wall -Wextra ${TARVEL_FUZZ_SANITIZE} -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE ${TARVEL_FUZZ_SANITIZE} -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE tarvel_fuzz_fakes)
endforeach()

# The native-messaging host's message checks (host/) are portable too.
if(TARGET host_messages_fuzz)
  target_sources(host_messages_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/host/messages.cpp ${PROJECT_SOURCE_DIR}/host/caller_check.cpp)
  target_include_directories(host_messages_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
endif()
# The COM kit's member-name table is portable code of the Windows-only kit.
if(TARGET names_fuzz)
  target_sources(names_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/src/com/name_table.cpp)
endif()

# Windows x64 build (mingw-w64): the product, the simulated key and the
# Windows tests, which ctest runs under Wine.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_SHARED_LIBRARY_PREFIX "")
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wall> $<$<COMPILE_LANGUAGE:CXX>:-Wextra>)
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601)
# No mingw runtime DLLs beside the product: everything static.
add_link_options(-static -static-libgcc -static-libstdc++)
include(${PROJECT_SOURCE_DIR}/cmake/typelib.cmake)

add_library(tarvel_core OBJECT ${TARVEL_CORE_WIN_SOURCES})
target_include_directories(tarvel_core PUBLIC ${PROJECT_SOURCE_DIR}/src)

file(GLOB TARVEL_PLATFORM_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/*_win.cpp)
add_library(tarvel_platform OBJECT ${TARVEL_PLATFORM_SOURCES})
target_include_directories(tarvel_platform PUBLIC ${PROJECT_SOURCE_DIR}/src)
set(TARVEL_SYSTEM_LIBS ole32 oleaut32 uuid user32 gdi32 advapi32 comctl32 crypt32 shlwapi version)

# gtest and gmock for the Windows test programs.
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# A Windows test program, run under Wine as one ctest test. Each test gets a
# store of simulated keys of its own (TARVEL_SIM_HOME, a Windows path).
function(tarvel_add_wine_test name)
  set(home ${CMAKE_BINARY_DIR}/simhome/${name})
  string(REPLACE "/" "\\" home_win "Z:${home}")
  add_test(NAME ${name} COMMAND ${ARGN})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "TARVEL_SIM_HOME=${home_win}" TIMEOUT 900)
endfunction()

# The product.
file(GLOB TARVEL_DLL_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/activex/*.cpp
  ${PROJECT_SOURCE_DIR}/src/ui/*.cpp)
add_library(Tarvel SHARED ${TARVEL_DLL_SOURCES} ${PROJECT_SOURCE_DIR}/src/Tarvel.rc ${PROJECT_SOURCE_DIR}/src/Tarvel.def)
target_link_libraries(Tarvel PRIVATE tarvel_core tarvel_platform ${TARVEL_SYSTEM_LIBS})
target_include_directories(Tarvel PRIVATE ${PROJECT_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
set_target_properties(Tarvel PROPERTIES OUTPUT_NAME Tarvel RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
# The same file under the name NPAPI browsers load.
add_custom_command(TARGET Tarvel POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Tarvel> ${CMAKE_BINARY_DIR}/bin/NPTarvel67093.dll)
foreach(part activex ui)
  if(EXISTS ${PROJECT_SOURCE_DIR}/src/${part}/CMakeLists.txt)
    add_subdirectory(${PROJECT_SOURCE_DIR}/src/${part} ${CMAKE_BINARY_DIR}/src/${part})
  endif()
endforeach()

# Windows unit tests: each tests/win/*_test.cpp is one program.
file(GLOB WIN_TEST_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/win/*_test.cpp)
file(GLOB WIN_TEST_SUPPORT CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/win/support/*.cpp)
foreach(source ${WIN_TEST_SOURCES})
  get_filename_component(name ${source} NAME_WE)
  add_executable(win_${name} ${source} ${WIN_TEST_SUPPORT})
  # A test program may carry resources of its own (tests/win/<name>.rc).
  if(EXISTS ${PROJECT_SOURCE_DIR}/tests/win/${name}.rc)
    target_sources(win_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/win/${name}.rc)
  endif()
  target_include_directories(win_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/win ${PROJECT_SOURCE_DIR}/sim)
  target_link_libraries(win_${name} PRIVATE tarvel_core tarvel_platform gtest gmock gtest_main ${TARVEL_SYSTEM_LIBS})
  tarvel_add_wine_test(win_${name} win_${name})
endforeach()
# The simulated key's drive is one service of the prefix: the tests that
# install it run one at a time.
if(TEST win_sim_drive_test)
  set_tests_properties(win_sim_drive_test PROPERTIES RESOURCE_LOCK tarvel_sim_drive)
endif()

foreach(dir sim host tests/browser tests/script tests/npapi-host tests/dialog-answer tests/install bench/dispatch)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${PROJECT_SOURCE_DIR}/${dir} ${CMAKE_BINARY_DIR}/${dir})
  endif()
endforeach()

# The device information test runs against the simulated key (its test
# helpers use the store) and converts texts as the ActiveX object does.
if(TARGET win_device_info_test AND TARGET tarvel-sim AND TARGET sim_zs_library)
  target_sources(win_device_info_test PRIVATE ${PROJECT_SOURCE_DIR}/src/activex/bstr_text.cpp)
  target_link_libraries(win_device_info_test PRIVATE sim_store)
  add_dependencies(win_device_info_test tarvel-sim sim_zs_library)
endif()

# The binding test again, beside the partial library and beside no library.
if(TARGET win_token_binding_test AND TARGET sim_zs_library_partial)
  add_dependencies(win_token_binding_test tarvel-sim sim_zs_library)
  foreach(variant partial nolib)
    string(TOUPPER ${variant} upper)
    set(target win_token_binding_${variant}_test)
    add_executable(${target} ${PROJECT_SOURCE_DIR}/tests/win/token_binding_test.cpp
      ${PROJECT_SOURCE_DIR}/tests/win/token_binding_test.rc ${WIN_TEST_SUPPORT})
    target_compile_definitions(${target} PRIVATE TARVEL_BINDING_${upper})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/win ${PROJECT_SOURCE_DIR}/sim)
    target_link_libraries(${target} PRIVATE tarvel_core tarvel_platform gtest gmock gtest_main ${TARVEL_SYSTEM_LIBS})
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/${variant})
    add_dependencies(${target} tarvel-sim sim_zs_library_partial)
    # The test sets its keys up with tarvel-sim from its own folder.
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:tarvel-sim> ${CMAKE_BINARY_DIR}/bin/${variant}/)
    tarvel_add_wine_test(${target} ${target})
  endforeach()
endif()

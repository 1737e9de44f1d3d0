# Windows x64 build (mingw-w64): the compilers' options and output folders of
# the product, the simulated key and the Windows tests, which ctest runs under Wine.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_SHARED_LIBRARY_PREFIX "")
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wall> $<$<COMPILE_LANGUAGE:CXX>:-Wextra>)
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601)
# No mingw runtime DLLs beside the product: everything static.
add_link_options(-static -static-libgcc -static-libstdc++)
include(${PROJECT_SOURCE_DIR}/cmake/typelib.cmake)
# The system libraries of the product, and of the tests that link its parts.
set(TARVEL_SYSTEM_LIBS ole32 oleaut32 uuid user32 gdi32 advapi32 comctl32 crypt32 shlwapi version)
# Libraries the product loads only when first called (a delay-import library
# made from cmake/delay-imports/NAME.def): the certificate store's crypt32 and
# the dialogs' comctl32 cost a browser-road host's start under Wine about
# 15 ms, and most sites' calls need neither. A function missing from the
# .def is imported as usual (TARVEL_SYSTEM_LIBS comes after).
function(tarvel_delay_imports target)
  foreach(name IN LISTS ARGN)
    set(def ${PROJECT_SOURCE_DIR}/cmake/delay-imports/${name}.def)
    set(lib ${CMAKE_BINARY_DIR}/delay-imports/lib${name}_delay.a)
    add_custom_command(OUTPUT ${lib}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/delay-imports
      COMMAND ${CMAKE_DLLTOOL} --input-def ${def} --dllname ${name}.dll --output-delaylib ${lib}
      DEPENDS ${def} VERBATIM)
    add_custom_target(${target}_delay_${name} DEPENDS ${lib})
    add_dependencies(${target} ${target}_delay_${name})
    target_link_libraries(${target} PRIVATE ${lib})
  endforeach()
endfunction()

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

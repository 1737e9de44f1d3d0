# A type library and its C++ header from an IDL file, with widl: oaidl.idl
# from the Wine headers, stdole2.tlb from Wine's 64-bit DLLs.
#   tarvel_add_typelib(TARGET name IDL file DIR folder TLB file HEADER file)
# makes the custom target `name` that builds both files in `folder`.
find_program(TARVEL_WIDL NAMES x86_64-w64-mingw32-widl widl REQUIRED)
set(TARVEL_WIDL_PATHS -I /usr/include/wine/wine/windows -L /usr/lib/x86_64-linux-gnu/wine/x86_64-windows)

function(tarvel_add_typelib)
  cmake_parse_arguments(TL "" "TARGET;IDL;DIR;TLB;HEADER" "" ${ARGN})
  get_filename_component(tlb_name ${TL_TLB} NAME)
  file(MAKE_DIRECTORY ${TL_DIR})
  add_custom_command(
    OUTPUT ${TL_TLB} ${TL_HEADER}
    COMMAND ${TARVEL_WIDL} -t ${TARVEL_WIDL_PATHS} -o ${TL_TLB} ${TL_IDL}
    COMMAND ${TARVEL_WIDL} -h ${TARVEL_WIDL_PATHS} -o ${TL_HEADER} ${TL_IDL}
    WORKING_DIRECTORY ${TL_DIR}
    DEPENDS ${TL_IDL}
    COMMENT "Compiling the type library ${tlb_name}"
    VERBATIM)
  add_custom_target(${TL_TARGET} DEPENDS ${TL_TLB} ${TL_HEADER})
endfunction()

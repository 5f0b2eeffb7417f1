# kv_module_exports(<target> <file.def>): a module's undecorated exports. The .def names
# the 32-bit stdcall symbols (Name@bytes) it exports under plain names; 64-bit Windows has
# one calling convention and no decoration, so there the aliases are dropped.
function(kv_module_exports target def)
  get_filename_component(def ${def} ABSOLUTE)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
    file(READ ${def} text)
    string(REGEX REPLACE " = [A-Za-z_0-9]+@[0-9]+" "" text "${text}")
    get_filename_component(name ${def} NAME)
    set(def ${CMAKE_CURRENT_BINARY_DIR}/${name})
    file(GENERATE OUTPUT ${def} CONTENT "${text}")
  endif()
  target_sources(${target} PRIVATE ${def})
endfunction()

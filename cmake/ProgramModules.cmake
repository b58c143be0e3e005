# The program's modules: shared libraries built beside the executable that it
# loads from its own folder only when the command line asks for what they
# serve (the metrics endpoint for /M, the MQTT publisher for /Q), so that a
# program started without those options maps none of the libraries behind
# them. Each is made of its static library and a small entry file, with the
# same compiler, flags and hardening as the program, and exports its entry
# alone (module_exports.map).
#
# kvn_add_module(TARGET FILE_NAME SOURCES ... LIBS ...): the module TARGET,
# its file lib<FILE_NAME>.so; kvn_modules builds them all.

add_custom_target(kvn_modules)
set(KVN_MODULE_EXPORTS ${CMAKE_CURRENT_LIST_DIR}/module_exports.map)

function(kvn_add_module target file_name)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${target} MODULE ${M_SOURCES})
  target_link_libraries(${target} PRIVATE ${M_LIBS} kvn_warnings)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${file_name})
  target_link_options(${target} PRIVATE "LINKER:--version-script=${KVN_MODULE_EXPORTS}")
  if(NOT KVN_SANITIZE)
    # Every library it needs is named when it is linked, not found missing
    # when the program loads it.
    target_link_options(${target} PRIVATE "LINKER:--no-undefined")
  endif()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${KVN_MODULE_EXPORTS})
  add_dependencies(kvn_modules ${target})
endfunction()

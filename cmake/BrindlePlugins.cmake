# brindle_add_page_plugin(<N> <M> <name> SOURCES <src...> [LIBS <lib...>] [TEST] [API_ONLY])
# One page plug-in: a MODULE named N_M_name.so (no lib prefix) in <build>/bin/plugins/,
# where the application lists its plug-ins; the prefix orders groups and tabs. Test-only
# plug-ins (TEST) go to <build>/bin/plugins-test/ so the application never loads them.
# The RPATH $ORIGIN/.. finds libVYX.so and the other shared libraries in bin/.
# Plug-ins link the plug-in base and the object model; API_ONLY links the bare
# contract (plugins/api) for probes of the interface itself.
function(brindle_add_page_plugin n m name)
  cmake_parse_arguments(P "TEST;API_ONLY" "" "SOURCES;LIBS" ${ARGN})
  if(P_TEST AND NOT BRINDLE_BUILD_TESTS)
    return()
  endif()
  find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
  set(target ${n}_${m}_${name})
  add_library(${target} MODULE ${P_SOURCES})
  if(P_TEST)
    set(folder ${CMAKE_BINARY_DIR}/bin/plugins-test)
  else()
    set(folder ${CMAKE_BINARY_DIR}/bin/plugins)
  endif()
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${target}
    LIBRARY_OUTPUT_DIRECTORY ${folder}
    BUILD_RPATH "$ORIGIN/.."
    INSTALL_RPATH "$ORIGIN/.."
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    AUTOMOC ON AUTOUIC ON AUTORCC ON)
  if(P_API_ONLY)
    target_link_libraries(${target} PRIVATE brindle::plugin_api ${P_LIBS})
  else()
    target_link_libraries(${target} PRIVATE brindle::plugin_base brindle::model ${P_LIBS})
  endif()
  # Unresolved symbols show at link time, not when the host loads the file.
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
endfunction()

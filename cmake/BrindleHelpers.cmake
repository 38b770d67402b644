# brindle_add_test(<name> LABEL <label> SOURCES <src...> [LIBS <lib...>] [TIMEOUT <s>] [SERIAL])
# One GoogleTest program; every test case becomes a CTest test carrying the label
# of its subsystem, so that `ctest -L <label>` runs one area alone.
function(brindle_add_test name)
  if(NOT BRINDLE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "SERIAL" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  set(props LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT})
  if(T_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# brindle_add_benchmark(<name> SOURCES <src...> [LIBS <lib...>])
function(brindle_add_benchmark name)
  if(NOT BRINDLE_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
endfunction()

# brindle_add_qt_test(<name> LABEL <label> SOURCES <src...> [LIBS <lib...>] [TIMEOUT <s>]
#                     [GL [SCREEN <WxHxD>]] [SERIAL] [ENV <NAME=value...>])
# One Qt Test program run as one CTest test. Without GL it runs on the offscreen
# platform. With GL it draws through Mesa on a private Xvfb (xvfb-run, xcb platform)
# and also carries the label `gl`: the offscreen platform has no OpenGL context.
# SCREEN sets Xvfb's screen (1280x1024x24 unless given).
# Every test finds the screenshot folder in BRINDLE_SCREENSHOT_DIR and has a data folder of its own.
function(brindle_add_qt_test name)
  if(NOT BRINDLE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "GL;SERIAL" "LABEL;TIMEOUT;SCREEN" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 180)
  endif()
  # The thread checker slows a Qt program (painting, Mesa's rasteriser) several times over:
  # the test's limit and Qt Test's own limit per function (300 s) are three times theirs.
  set(slowed "")
  if(BRINDLE_SANITIZE STREQUAL "thread")
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 3")
    set(slowed "QTEST_FUNCTION_TIMEOUT=900000")
  endif()
  if(NOT T_SCREEN)
    set(T_SCREEN 1280x1024x24)
  endif()
  find_package(Qt6 REQUIRED COMPONENTS Test Widgets)
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
  # brindle::test_datahome: XDG_DATA_HOME of the test process is a fresh temporary folder.
  target_link_libraries(${name} PRIVATE ${T_LIBS} brindle::qttest_support brindle::test_datahome Qt6::Test Qt6::Widgets
                        Threads::Threads)
  set(labels "${T_LABEL}")
  set(env "BRINDLE_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots" ${slowed} ${T_ENV})
  if(T_GL)
    list(APPEND labels gl)
    list(APPEND env "QT_QPA_PLATFORM=xcb")
    # Parallel xvfb-run -a calls race for the same display number; a start number
    # taken from the test's name keeps concurrent tests apart.
    string(MD5 digest "${name}")
    string(SUBSTRING "${digest}" 0 4 hex)
    math(EXPR server "100 + 0x${hex} % 3000" OUTPUT_FORMAT DECIMAL)
    add_test(NAME ${name} COMMAND xvfb-run -a -n ${server} -s "-screen 0 ${T_SCREEN}"
             $<TARGET_FILE:${name}>)
  else()
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
  if(T_SERIAL)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()

# brindle_export_only(<target> <version script>)
# The shared library exports what the version script lists and nothing else:
# template instances of the libraries it links stay inside.
function(brindle_export_only target map)
  target_link_options(${target} PRIVATE -Wl,--version-script=${map})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()

# brindle_sanitizer_defaults(<dir>)
# In a sanitized build, every program defined under <dir> gets that sanitizer's
# run-time defaults (cmake/sanitizer_defaults_<sanitizer>.cpp). Call once, after every component.
function(brindle_sanitizer_defaults dir)
  set(defaults ${PROJECT_SOURCE_DIR}/cmake/sanitizer_defaults_${BRINDLE_SANITIZE}.cpp)
  if(NOT BRINDLE_SANITIZE OR NOT EXISTS ${defaults})
    return()
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_sources(${target} PRIVATE ${defaults})
    endif()
  endforeach()
  if(BRINDLE_TSAN_QT_CALLERS_ONLY)
    set_source_files_properties(${defaults} DIRECTORY ${dir} PROPERTIES COMPILE_DEFINITIONS BRINDLE_TSAN_QT_CALLERS_ONLY)
  endif()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    brindle_sanitizer_defaults(${subdir})
  endforeach()
endfunction()

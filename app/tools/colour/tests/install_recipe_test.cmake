# The install step puts the default recipe into an empty data folder and leaves
# an existing recipe alone. Needs SCRIPT, RECIPE and WORK_DIR.
# A folder of this run's own: another suite on the same build may run this test at the same time.
file(MAKE_DIRECTORY "${WORK_DIR}")
execute_process(COMMAND mktemp -d "${WORK_DIR}/run-XXXXXX" OUTPUT_VARIABLE run OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE made)
if(NOT made EQUAL 0 OR NOT IS_DIRECTORY "${run}")
  message(FATAL_ERROR "cannot make a folder in ${WORK_DIR}")
endif()
set(data "${run}/data")
set(installed "${data}/Brindlemar/Marlo2/recipe/QDImageProcessing.ColvixCalcRecipe.json")

function(run_install)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env XDG_DATA_HOME=${data}
            ${CMAKE_COMMAND} -DBRINDLE_RECIPE_SOURCE=${RECIPE} -P ${SCRIPT}
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "install script failed: ${result}")
  endif()
endfunction()

run_install()
file(READ "${RECIPE}" expected)
file(READ "${installed}" actual)
if(NOT actual STREQUAL expected)
  message(FATAL_ERROR "installed recipe differs from the default")
endif()

execute_process(COMMAND stat -c %a "${data}/Brindlemar/Marlo2" "${data}/Brindlemar/Marlo2/recipe"
                OUTPUT_VARIABLE modes)
if(NOT modes STREQUAL "700\n700\n")
  message(FATAL_ERROR "new data folders are not private: ${modes}")
endif()

file(WRITE "${installed}" "{\"operator\": \"choices\"}")
run_install()
file(READ "${installed}" kept)
if(NOT kept STREQUAL "{\"operator\": \"choices\"}")
  message(FATAL_ERROR "an existing recipe was replaced")
endif()
file(REMOVE_RECURSE "${run}")

# Runs the firmware's and the start-up's tests with coverage recording on,
# turns what the product image executed into lcov, and fails when a line of
# the firmware did not run, unless it is one of the lines that cannot run in
# the product (ALLOWED_UNRUN: "file|text on the line" entries, listed with
# the reasons in docs/testing.md). Every line of app/ must run. List entries of
# TEST_BINARIES and ALLOWED_UNRUN are separated by "@@", since the texts hold
# commas and spaces and a semicolon would not survive the test's command line.
string(REPLACE "@@" ";" TEST_BINARIES "${TEST_BINARIES}")
string(REPLACE "@@" ";" ALLOWED_UNRUN "${ALLOWED_UNRUN}")
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/ranges)
foreach(test_binary ${TEST_BINARIES})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TM4C_COVERAGE_DIR=${WORK_DIR}/ranges ${test_binary} --gtest_brief=1
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${test_binary} failed under coverage recording:\n${output}")
  endif()
endforeach()
execute_process(COMMAND ${COVERAGE_TOOL} ${IMAGE} --ranges ${WORK_DIR}/ranges --source-root ${SOURCE_ROOT}
                        --lcov ${WORK_DIR}/firmware.info --apart ${WORK_DIR}/libgcc.txt --unrun ${WORK_DIR}/unrun.txt
                RESULT_VARIABLE result OUTPUT_VARIABLE summary ERROR_VARIABLE summary)
message("${summary}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "tm4c-coverage failed")
endif()

file(STRINGS ${WORK_DIR}/firmware.info app_records REGEX "^SF:${SOURCE_ROOT}/app/")
if(app_records STREQUAL "")
  message(FATAL_ERROR "the line table has no file of app/: nothing was measured")
endif()
file(STRINGS ${WORK_DIR}/unrun.txt unrun_lines)
set(unexpected "")
foreach(unrun_line ${unrun_lines})
  set(allowed FALSE)
  foreach(entry ${ALLOWED_UNRUN})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 allowed_file)
    list(GET parts 1 allowed_text)
    string(FIND "${unrun_line}" "${SOURCE_ROOT}/${allowed_file}:" file_at)
    string(FIND "${unrun_line}" "${allowed_text}" text_at)
    if(file_at EQUAL 0 AND NOT text_at EQUAL -1)
      set(allowed TRUE)
    endif()
  endforeach()
  if(NOT allowed)
    string(APPEND unexpected "\n  ${unrun_line}")
  endif()
endforeach()
if(NOT unexpected STREQUAL "")
  message(FATAL_ERROR "lines of the firmware that no test ran:${unexpected}")
endif()
list(LENGTH unrun_lines unrun_count)
message("coverage: every line of app/ and all but the ${unrun_count} start-up lines that cannot run were run")

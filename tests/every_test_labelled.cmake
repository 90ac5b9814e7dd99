# Every test of the build carries one of the labels that docs/testing.md
# lists (a test folder added without its LABELS line fails here). The same
# count with one label alone must find tests without it, so that a listing or
# a parse that always says 0 cannot pass. Arguments: CTEST, BUILD_DIR, LABELS
# (a regular expression matching any of them).
function(count_without labels result)
  execute_process(COMMAND ${CTEST} --test-dir ${BUILD_DIR} -N -LE "${labels}"
                  RESULT_VARIABLE exit_code OUTPUT_VARIABLE listing ERROR_VARIABLE listing)
  if(NOT exit_code EQUAL 0 OR NOT listing MATCHES "Total Tests: ([0-9]+)")
    message(FATAL_ERROR "ctest -N failed (${exit_code}):\n${listing}")
  endif()
  set(${result} ${CMAKE_MATCH_1} PARENT_SCOPE)
  set(${result}_listing "${listing}" PARENT_SCOPE)
endfunction()

count_without("${LABELS}" unlabelled)
if(NOT unlabelled EQUAL 0)
  message(FATAL_ERROR "${unlabelled} tests carry none of the labels ${LABELS}:\n${unlabelled_listing}")
endif()
count_without("^unit$" not_unit)
if(not_unit EQUAL 0)
  message(FATAL_ERROR "every test counted as labelled unit: the count cannot be trusted")
endif()
message(STATUS "every test labelled; ${not_unit} of them are not unit tests")

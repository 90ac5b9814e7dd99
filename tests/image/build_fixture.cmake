# Builds one fixture image afresh and prints what the build said, for the link
# tests to match. The old image is removed first: a failed link can leave an
# empty output behind, which would otherwise count as up to date next time.
file(REMOVE "${FIXTURE_ELF}")
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --target "${TARGET}"
                OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
message("${output}")
if(NOT result EQUAL 0)
  file(REMOVE "${FIXTURE_ELF}")
  message(FATAL_ERROR "build of ${TARGET} failed")
endif()

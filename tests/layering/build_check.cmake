# Builds one layering check's target and prints what the compiler said. A
# failed build fails the test, unless the test matches the compiler's message
# (the checks that must not compile): one that compiles fails by the message
# missing.
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --target "${TARGET}"
                OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
message("${output}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "build of ${TARGET} failed")
endif()

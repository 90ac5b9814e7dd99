# The cached clang-tidy run (clang_tidy_cached.py) on a two-unit fixture in a
# scratch folder: a clean unit is analysed once, then taken from the cache,
# then analysed again when a header it includes changes or the checks'
# configuration does; a unit with a finding fails the run every time, the
# finding named. Arguments: PYTHON, DRIVER, CLANG_TIDY, CXX, FIXTURE, CONFIG,
# SCRATCH.
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/src ${SCRATCH}/cache)
file(COPY ${FIXTURE}/clean.cpp ${FIXTURE}/clean.hpp ${FIXTURE}/finding.cpp DESTINATION ${SCRATCH}/src)
configure_file(${CONFIG} ${SCRATCH}/src/.clang-tidy COPYONLY)

set(database "[")
foreach(unit clean finding)
  string(APPEND database "{\"directory\":\"${SCRATCH}/src\",\"file\":\"${SCRATCH}/src/${unit}.cpp\",")
  string(APPEND database "\"command\":\"${CXX} -std=c++20 -I${SCRATCH}/src -o ${unit}.o -c ${SCRATCH}/src/${unit}.cpp\"}")
  if(unit STREQUAL "clean")
    string(APPEND database ",")
  endif()
endforeach()
string(APPEND database "]")
file(WRITE ${SCRATCH}/compile_commands.json "${database}")

# run(<unit regex> <expected exit> <text the output must hold>)
function(run units expected_exit expected_text)
  execute_process(
    COMMAND ${PYTHON} ${DRIVER} --clang-tidy ${CLANG_TIDY} -p ${SCRATCH} --cache ${SCRATCH}/cache
            --config ${SCRATCH}/src/.clang-tidy --jobs 2 "${units}"
    RESULT_VARIABLE exit_code OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT exit_code STREQUAL "${expected_exit}")
    message(FATAL_ERROR "expected exit ${expected_exit}, got ${exit_code}:\n${output}")
  endif()
  string(FIND "${output}" "${expected_text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "expected \"${expected_text}\" in:\n${output}")
  endif()
  message(STATUS "exit ${exit_code}: ${output}")
endfunction()

run("clean[.]cpp$" 0 "1 translation units, 1 analysed, 0 unchanged")
run("clean[.]cpp$" 0 "1 translation units, 0 analysed, 1 unchanged")
file(APPEND ${SCRATCH}/src/clean.hpp "int clean_thrice(int value);\n")
run("clean[.]cpp$" 0 "1 translation units, 1 analysed, 0 unchanged")
run("clean[.]cpp$" 0 "1 translation units, 0 analysed, 1 unchanged")
# A NOLINT or any comment is part of what clang-tidy reads.
file(APPEND ${SCRATCH}/src/clean.cpp "// a comment\n")
run("clean[.]cpp$" 0 "1 translation units, 1 analysed, 0 unchanged")
file(APPEND ${SCRATCH}/src/.clang-tidy "\n# another line of configuration\n")
run("clean[.]cpp$" 0 "1 translation units, 1 analysed, 0 unchanged")

run("src/" 1 "bugprone-integer-division")
run("src/" 1 "2 translation units, 1 analysed, 1 unchanged since found clean, 1 with findings")

enable_language(C CXX ASM)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

# Warnings are errors; floating-point steps stay exactly as written (no fused
# multiply-add, no reassociation).
set(FIRMWARE_COMPILE_OPTIONS -Wall -Wextra -Wconversion -Wsign-conversion -Werror -ffp-contract=off -g)
set(LINKER_SCRIPT_DIR ${CMAKE_SOURCE_DIR}/startup)

# firmware_image(<name> SOURCES ...): links an image with the project's linker
# script and libgcc, and derives the raw binary, the Intel HEX file, the map and
# the size report from it.
function(firmware_image name)
  cmake_parse_arguments(ARG "" "LINKER_SCRIPT" "SOURCES;LIBRARIES" ${ARGN})
  if(NOT ARG_LINKER_SCRIPT)
    set(ARG_LINKER_SCRIPT ${LINKER_SCRIPT_DIR}/tm4c123gh6pge.ld)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES SUFFIX ".elf" LINK_DEPENDS ${ARG_LINKER_SCRIPT})
  target_compile_options(${name} PRIVATE ${FIRMWARE_COMPILE_OPTIONS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} gcc)
  target_link_options(${name} PRIVATE
    -T${ARG_LINKER_SCRIPT} -L${LINKER_SCRIPT_DIR}
    -Wl,-Map=$<TARGET_FILE_DIR:${name}>/${name}.map -Wl,--fatal-warnings)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${name}> $<TARGET_FILE_DIR:${name}>/${name}.bin
    COMMAND ${CMAKE_OBJCOPY} -O ihex $<TARGET_FILE:${name}> $<TARGET_FILE_DIR:${name}>/${name}.hex
    COMMAND ${CMAKE_SIZE} -A -x $<TARGET_FILE:${name}> > $<TARGET_FILE_DIR:${name}>/${name}.size.txt
    VERBATIM)
endfunction()

add_subdirectory(platform)
add_subdirectory(startup)
add_subdirectory(app)
if(EXISTS ${CMAKE_SOURCE_DIR}/tests/fixtures/CMakeLists.txt)
  add_subdirectory(tests/fixtures)
endif()

enable_language(C CXX)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

option(BENCH_SANITIZE "Build the bench and its tests with AddressSanitizer and UBSan" OFF)
option(BENCH_FUZZ "Build the libFuzzer targets (needs clang)" OFF)


# Warnings are errors on the bench as on the firmware.
set(BENCH_WARNINGS -Wall -Wextra -Wconversion -Wsign-conversion -Wshadow -Werror)
add_library(bench_warnings INTERFACE)
target_compile_options(bench_warnings INTERFACE ${BENCH_WARNINGS})
if(BENCH_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# The stack analyser runs inside the firmware's build, so it is built first.
add_subdirectory(tools/stack_bound)

include(ExternalProject)
set(FIRMWARE_BINARY_DIR ${CMAKE_BINARY_DIR}/firmware)
ExternalProject_Add(firmware
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${FIRMWARE_BINARY_DIR}
  CMAKE_ARGS --toolchain ${CMAKE_SOURCE_DIR}/cmake/arm-none-eabi.cmake
             -DCMAKE_BUILD_TYPE=MinSizeRel
             -DSTACK_BOUND_TOOL=$<TARGET_FILE:stack_bound>
  DEPENDS stack_bound
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD ON)
set(FIRMWARE_ELF ${FIRMWARE_BINARY_DIR}/app/melody.elf)
set(FIXTURE_DIR ${FIRMWARE_BINARY_DIR}/tests/fixtures)

enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

# The CPU emulator, vendored and built from source, before the bench that links it.
add_subdirectory(third_party/unicorn)
foreach(dir web sim tests)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endforeach()
# Emulator figures for `make bench`, built on the bench's libraries.
add_subdirectory(tools/hook_ceiling)

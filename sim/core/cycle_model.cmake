# The core's timing model: Thumb decoding through Capstone, instruction costs,
# block costs and their accounting. Plain C++: no emulator include.
find_package(PkgConfig REQUIRED)
pkg_check_modules(CAPSTONE REQUIRED IMPORTED_TARGET capstone)

add_library(bench_cycle_model STATIC
  ${CMAKE_CURRENT_LIST_DIR}/cycle_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cycle_account.cpp
  ${CMAKE_CURRENT_LIST_DIR}/block_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fault_culprit.cpp)
bench_headers(bench_cycle_model core PUBLIC)
target_compile_features(bench_cycle_model PUBLIC cxx_std_20)
# Linked statically when Debian's libcapstone.a is there: its decoder tables
# would otherwise be relocated at every start.
find_library(CAPSTONE_STATIC_LIBRARY NAMES libcapstone.a HINTS ${CAPSTONE_LIBRARY_DIRS})
if(CAPSTONE_STATIC_LIBRARY)
  target_include_directories(bench_cycle_model PRIVATE ${CAPSTONE_INCLUDE_DIRS})
  target_link_libraries(bench_cycle_model PRIVATE ${CAPSTONE_STATIC_LIBRARY})
else()
  target_link_libraries(bench_cycle_model PRIVATE PkgConfig::CAPSTONE)
endif()
target_link_libraries(bench_cycle_model PRIVATE bench_warnings)

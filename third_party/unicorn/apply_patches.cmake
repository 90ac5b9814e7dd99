# Applies our patches to the freshly unpacked emulator source (the working
# folder), in the order given; any that does not apply exactly stops the build.
#   cmake -DPATCH_PROGRAM=/usr/bin/patch -DPATCHES="a.patch;b.patch" -P apply_patches.cmake
foreach(patch_file IN LISTS PATCHES)
  execute_process(
    COMMAND ${PATCH_PROGRAM} --strip=1 --forward --batch --fuzz=0 --input=${patch_file}
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "unicorn: ${patch_file} does not apply:\n${output}")
  endif()
  get_filename_component(patch_name ${patch_file} NAME)
  message(STATUS "unicorn: applied ${patch_name}")
endforeach()

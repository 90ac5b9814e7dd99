# Installing the two commands (`cmake --install build --prefix P`, `make
# install PREFIX=P`): the commands, a man page for each made from its --help
# by help2man, bash completion, the licence, the trace's schema and the CI
# script; and a Debian package of the same files by CPack (`cpack` in build/).
include(GNUInstallDirs)

install(TARGETS tm4c-sim tm4c-coverage RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

find_program(HELP2MAN help2man)
# The man pages' date: the last commit's, so that the same source gives the same pages.
execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} log -1 --format=%ct OUTPUT_VARIABLE BENCH_RELEASE_EPOCH
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE git_failed)
if(git_failed OR NOT BENCH_RELEASE_EPOCH)
  set(BENCH_RELEASE_EPOCH 1766620800)  # 2025-12-25, outside a git checkout
endif()
if(HELP2MAN)
  set(man_pages)
  set(name_tm4c-sim "run a firmware image on the bench and record what its pins did")
  set(name_tm4c-coverage "source-line coverage of a firmware image from bench runs")
  foreach(command tm4c-sim tm4c-coverage)
    set(page ${CMAKE_BINARY_DIR}/man/${command}.1)
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      # The page's date is the project's, not the build's, so that two builds give the same page.
      COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${BENCH_RELEASE_EPOCH}
              ${HELP2MAN} --no-info --section=1 "--name=${name_${command}}" --output=${page} $<TARGET_FILE:${command}>
      DEPENDS ${command}
      COMMENT "Man page of ${command} from its --help")
    list(APPEND man_pages ${page})
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${man_pages})
  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "help2man not found: no man pages (tools/install-deps.sh installs it)")
endif()

set(completion ${CMAKE_SOURCE_DIR}/tools/completion/tm4c.bash)
install(FILES ${completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tm4c-sim)
install(FILES ${completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tm4c-coverage)
# Debian keeps a package's licence as /usr/share/doc/<package>/copyright.
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tm4c-sim RENAME copyright)
install(FILES ${CMAKE_SOURCE_DIR}/docs/trace.schema.json DESTINATION ${CMAKE_INSTALL_DATADIR}/tm4c-sim)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/tools/ci/firmware-ci.sh DESTINATION ${CMAKE_INSTALL_DATADIR}/tm4c-sim)

# The package: its dependencies are those of the installed binaries, found by
# dpkg-shlibdeps, so they follow how the bench is linked (Unicorn is built
# into the command, so no Unicorn package is among them). libpulse is loaded
# with dlopen by --play alone, so it is recommended rather than required.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tm4c-sim)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the TM4C123 melody player's authors")
set(CPACK_PACKAGE_CONTACT "TM4C123 melody player maintainers <maintainers@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "bench that runs TM4C123 firmware images on a PC and records their pins")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Runs a cross-built Cortex-M4F firmware image on the Unicorn CPU emulator with\n models of the ROM driver library, clock, PWM and GPIO, and writes what the pins\n did as a note table, VCD, WAV, JSON trace and an HTML page; checks a run against\n a tune file (with JUnit XML for CI), serves GDB and measures coverage.")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libpulse0")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gdb-multiarch, lcov")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
include(CPack)

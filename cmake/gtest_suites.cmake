# One ctest entry per GoogleTest suite of a test program: "<prefix>.<suite>" runs the program with
# --gtest_filter=<suite>.*, so a program starts once a suite and not once a case (a sanitizer program takes
# some tenths of a second to start). GoogleTest's output, which ctest shows for a failing entry and keeps in its
# log, names each case that failed.
#
# The suites are listed when ctest starts (as gtest_discover_tests' PRE_TEST mode does): the list of a program
# is made again whenever the program is newer than it.
#
#   linko_add_test_suites(TARGET PREFIX TIMEOUT)
#     TIMEOUT: the time a suite of one case may take; each further case adds a fifth of it.
function(linko_add_test_suites target prefix timeout)
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  file(WRITE "${include_file}.in"
    "set(linko_exe \"$<TARGET_FILE:${target}>\")\n"
    "set(linko_list \"${list_file}\")\n"
    "set(linko_prefix \"${prefix}\")\n"
    "set(linko_timeout ${timeout})\n"
    "set(linko_screens \"${CMAKE_SOURCE_DIR}/tests/support/operator_screens.json\")\n"
    "include(\"${CMAKE_SOURCE_DIR}/cmake/gtest_suites_list.cmake\")\n")
  file(GENERATE OUTPUT "${include_file}" INPUT "${include_file}.in")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# CTest tests for a GoogleTest executable, found after the build like gtest_discover_tests.
#
# gtest_discover_tests makes one CTest test, hence one process, per test. Under the
# sanitizers a process costs about a tenth of a second of CPU before its first test runs
# (registering and poisoning the globals, faulting the binary's pages in, the leak scan at
# exit), more than most suites take. Here the suites of an executable run together in one
# process, one CTest test named after the executable (`ctest -R main_tests`); a failing
# test is named in GoogleTest's output and fails that CTest test. The suites that take
# long run alone, one CTest test each, named after the suite (`ctest -R Preparation`), so
# that the run can spread them over the cores. Replay one test with the executable and
# `--gtest_filter=<Suite>.<Test>` (`ctest -N -V -R <name>` shows the command).
#
# velmora_discover_test_groups(<target> [DISCOVERY_TIMEOUT <seconds>] [COST <cost>]
#                              [ALONE <Suite>=<cost>...] [PER_TEST <Suite>...]
#                              [PROPERTIES <name> <value>...])
# ALONE names the suites that run in a process of their own (`--gtest_filter=<Suite>.*`),
# each with its CTest cost. PER_TEST names the suites whose tests each need a process of
# their own (say why where they are named); they get one CTest test per test, named
# <Suite>.<Test>. COST is the CTest cost of the test of the other suites. A cost is
# roughly the test's seconds: ctest starts the costliest first, so that no long one ends
# a run alone (a fresh build has no times of earlier runs to order by).
#
# Run as a script (cmake -P) after the target is linked, it lists the suites of the
# executable and writes the CTest file that the directory's TEST_INCLUDE_FILES include.

if(NOT CMAKE_SCRIPT_MODE_FILE)
  set(VELMORA_TEST_GROUPS_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

  function(velmora_discover_test_groups target)
    cmake_parse_arguments(ARG "" "DISCOVERY_TIMEOUT;COST" "ALONE;PER_TEST;PROPERTIES" ${ARGN})
    if(NOT ARG_DISCOVERY_TIMEOUT)
      set(ARG_DISCOVERY_TIMEOUT 5)
    endif()
    if(NOT ARG_COST)
      set(ARG_COST 0)
    endif()
    set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_groups_include.cmake")
    set(tests_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_groups_tests.cmake")
    add_custom_command(
      TARGET ${target} POST_BUILD
      BYPRODUCTS "${tests_file}"
      COMMAND "${CMAKE_COMMAND}"
              -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
              -D "TEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}"
              -D "TEST_DISCOVERY_TIMEOUT=${ARG_DISCOVERY_TIMEOUT}"
              -D "TEST_NAME=${target}"
              -D "TEST_COST=${ARG_COST}"
              -D "TEST_ALONE=${ARG_ALONE}"
              -D "TEST_PER_TEST=${ARG_PER_TEST}"
              -D "TEST_PROPERTIES=${ARG_PROPERTIES}"
              -D "CTEST_FILE=${tests_file}"
              -P "${VELMORA_TEST_GROUPS_SCRIPT}"
      VERBATIM)
    file(WRITE "${include_file}"
         "if(EXISTS \"${tests_file}\")\n"
         "  include(\"${tests_file}\")\n"
         "else()\n"
         "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
         "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
  endfunction()
  return()
endif()

cmake_minimum_required(VERSION 3.25)

# Script mode: TEST_EXECUTABLE, TEST_WORKING_DIR, TEST_DISCOVERY_TIMEOUT, TEST_NAME,
# TEST_COST, TEST_ALONE, TEST_PER_TEST, TEST_PROPERTIES, CTEST_FILE.

# One argument of a command in the CTest file, bracket-quoted when it holds more than a
# plain word (a suite or test name never holds "]=]").
function(velmora_quoted out value)
  if(value MATCHES "[^-./:a-zA-Z0-9_*]")
    set(${out} "[=[${value}]=]" PARENT_SCOPE)
  else()
    set(${out} "${value}" PARENT_SCOPE)
  endif()
endfunction()

velmora_quoted(executable "${TEST_EXECUTABLE}")
velmora_quoted(folder "${TEST_WORKING_DIR}")
string(APPEND properties " WORKING_DIRECTORY ${folder}")
foreach(value IN LISTS TEST_PROPERTIES)
  velmora_quoted(quoted "${value}")
  string(APPEND properties " ${quoted}")
endforeach()

# The suites alone, and the cost of each.
set(alone_suites "")
foreach(item IN LISTS TEST_ALONE)
  if(NOT item MATCHES "^([^=]+)=([0-9]+)$")
    message(FATAL_ERROR "ALONE takes <Suite>=<cost>, not \"${item}\"")
  endif()
  list(APPEND alone_suites "${CMAKE_MATCH_1}")
  set("alone_cost_${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
endforeach()

if(NOT EXISTS "${TEST_EXECUTABLE}")
  message(FATAL_ERROR "Test executable not found: ${TEST_EXECUTABLE}")
endif()
execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${TEST_WORKING_DIR}"
  TIMEOUT ${TEST_DISCOVERY_TIMEOUT}
  OUTPUT_VARIABLE output
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${output}")
endif()

# The listing: a suite per unindented line ("Suite." or, typed, "Suite/0.  # TypeParam = T"),
# its tests indented below it ("Test" or, parameterised, "Test/0  # GetParam() = V").
# Neither name holds ";" or a bracket, so the lines split as a list.
string(REPLACE ";" "" output "${output}")
string(REPLACE "\n" ";" lines "${output}")
set(script "")
set(suite "")
# The suites that run elsewhere, as GoogleTest's negative filter for the shared process.
set(elsewhere "")
set(shared FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( +#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
    if(suite IN_LIST TEST_PER_TEST)
      list(APPEND elsewhere "${suite}.*")
      continue()
    endif()
    if(NOT suite IN_LIST alone_suites)
      set(shared TRUE)
      continue()
    endif()
    list(APPEND elsewhere "${suite}.*")
    list(REMOVE_ITEM alone_suites "${suite}")
    # A suite alone: a disabled suite stays listed and disabled, the disabled tests of a
    # suite are left out as GoogleTest leaves them. No SKIP_REGULAR_EXPRESSION: one
    # skipped test must not hide a failure of the others of its suite.
    velmora_quoted(name "${suite}")
    velmora_quoted(filter "--gtest_filter=${suite}.*")
    string(APPEND script "add_test(${name} ${executable} ${filter})\n"
           "set_tests_properties(${name} PROPERTIES COST ${alone_cost_${suite}}${properties})\n")
    if(suite MATCHES "^DISABLED_")
      string(APPEND script "set_tests_properties(${name} PROPERTIES DISABLED TRUE)\n")
    endif()
  elseif(line MATCHES "^  ([^ ]+)( +#.*)?$" AND suite IN_LIST TEST_PER_TEST)
    set(test "${CMAKE_MATCH_1}")
    velmora_quoted(name "${suite}.${test}")
    velmora_quoted(filter "--gtest_filter=${suite}.${test}")
    string(APPEND script
           "add_test(${name} ${executable} ${filter} --gtest_also_run_disabled_tests)\n"
           "set_tests_properties(${name} PROPERTIES"
           " SKIP_REGULAR_EXPRESSION [=[\\[  SKIPPED \\]]=]${properties})\n")
    if(suite MATCHES "^DISABLED_" OR test MATCHES "^DISABLED_")
      string(APPEND script "set_tests_properties(${name} PROPERTIES DISABLED TRUE)\n")
    endif()
  endif()
endforeach()
if(alone_suites)
  message(FATAL_ERROR "${TEST_EXECUTABLE} has no suite ${alone_suites} to run alone")
endif()
# The other suites, in one process; GoogleTest leaves their disabled tests out, as above.
if(shared)
  velmora_quoted(name "${TEST_NAME}")
  set(filter "")
  if(elsewhere)
    list(JOIN elsewhere ":" excluded)
    velmora_quoted(filter "--gtest_filter=-${excluded}")
  endif()
  string(APPEND script "add_test(${name} ${executable} ${filter})\n"
         "set_tests_properties(${name} PROPERTIES COST ${TEST_COST}${properties})\n")
endif()
file(WRITE "${CTEST_FILE}" "${script}")

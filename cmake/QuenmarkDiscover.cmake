# Run by ctest as it starts (a TEST_INCLUDE_FILES script that
# quenmark_add_test generates): lists the cases of one test program and
# registers each as a test of its own, so ctest spreads them over the cores.
# Set by the generated script: quenmark_name, quenmark_exe, quenmark_kind
# (gtest: a case is Suite.Name; qt: a case is a test class), quenmark_env,
# quenmark_timeout, quenmark_fixtures.

function(quenmark_register test)
  add_test("${test}" ${ARGN})
  set_tests_properties("${test}" PROPERTIES ENVIRONMENT "${quenmark_env}"
                       TIMEOUT "${quenmark_timeout}" LABELS "${quenmark_name}")
  if(quenmark_fixtures)
    set_tests_properties("${test}" PROPERTIES FIXTURES_REQUIRED "${quenmark_fixtures}")
  endif()
endfunction()

if(NOT EXISTS "${quenmark_exe}")
  # Not built yet: one test that fails and says so, rather than none.
  quenmark_register("${quenmark_name}_not_built" "${quenmark_exe}")
  return()
endif()

if(quenmark_kind STREQUAL "gtest")
  execute_process(COMMAND "${quenmark_exe}" --gtest_list_tests
                  OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 60)
else()
  execute_process(COMMAND "${quenmark_exe}" --list-classes
                  OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 60)
endif()
if(NOT status EQUAL 0)
  quenmark_register("${quenmark_name}_not_listed" "${quenmark_exe}")
  return()
endif()

string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
foreach(line IN LISTS lines)
  # Drop the "  # GetParam() = ..." notes of typed and parameterised cases.
  string(REGEX REPLACE " +#.*" "" line "${line}")
  if(line STREQUAL "")
    continue()
  endif()
  if(quenmark_kind STREQUAL "gtest")
    if(line MATCHES "^ +(.+)$")
      set(case "${suite}${CMAKE_MATCH_1}")
      quenmark_register("${quenmark_name}/${case}" "${quenmark_exe}" "--gtest_filter=${case}")
      # Shown as disabled, as Google Test itself counts them.
      if(case MATCHES "(^|\\.|/)DISABLED_")
        set_tests_properties("${quenmark_name}/${case}" PROPERTIES DISABLED TRUE)
      endif()
    else()
      set(suite "${line}")
    endif()
  else()
    quenmark_register("${quenmark_name}/${line}" "${quenmark_exe}" --class "${line}")
  endif()
endforeach()

# quenmark_add_test(name SOURCES a.cpp ... [LIBS x ...] [GUI] [ENV NAME=value ...]
#                   [FIXTURES fixture ...])
# One helper registers every test program with CTest, each of its cases (a
# Google Test case, or a Qt Test class for GUI programs) as a test of its own
# (cmake/QuenmarkDiscover.cmake lists them when ctest starts), named
# <program>/<case> and labelled with the program's name. GUI tests run
# offscreen.
find_package(GTest REQUIRED)

# Every run starts with fresh request budgets. A budget counts log-ins by the
# hour, so runs within the same hour would otherwise spend one budget and the
# later runs be refused before they send anything. The films the cases share
# within a run (tests/support/SpokenFilm.h) are made afresh too.
add_test(NAME test_state_reset
         COMMAND sh -c "rm -rf \"$0\"/*/run/quenmark \"$0\"/*/budget/request-budget \"$0\"/films"
                 "${CMAKE_BINARY_DIR}/test-state")
set_tests_properties(test_state_reset PROPERTIES FIXTURES_SETUP quenmark_test_state)

# The request budget of every test program, and of the programs its cases
# run (QUENMARK_BUDGET_FOLDER reaches them through the environment): a
# folder of the program's own whose rules allow a thousand sends a
# millisecond, so no case waits on a budget it does not test (the cases that
# test one give their client a budget of its own). SERVICE_RULES keeps the
# service's rules, for programs that talk to a service that enforces them.
function(quenmark_test_budget out name)
  cmake_parse_arguments(ARG "SERVICE_RULES" "" "" ${ARGN})
  set(folder "${CMAKE_BINARY_DIR}/test-state/${name}/budget")
  file(MAKE_DIRECTORY "${folder}")
  file(CHMOD "${folder}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  if(ARG_SERVICE_RULES)
    file(REMOVE "${folder}/rules")
  else()
    file(WRITE "${folder}/rules" "r 1 1000\nl 1 1000\n")
  endif()
  set(${out} "QUENMARK_BUDGET_FOLDER=${folder}" PARENT_SCOPE)
endfunction()

function(quenmark_add_test name)
  cmake_parse_arguments(ARG "GUI" "" "SOURCES;LIBS;ENV;FIXTURES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  quenmark_warnings(${name})
  target_link_libraries(${name} PRIVATE quenmark_core quenmark_testsupport ${ARG_LIBS})
  if(NOT ARG_GUI)
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main)
  endif()
  # No session bus: tests never reach the user's keyring, and run the
  # fallback a desktop without one takes.
  set(env "QUENMARK_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}"
      "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/quenmark-test-bus")
  quenmark_test_budget(budget ${name})
  list(APPEND env "${budget}" "QUENMARK_FILM_CACHE=${CMAKE_BINARY_DIR}/test-state/films")
  if(NOT ARG_GUI)
    # A cache and a runtime folder of each program's own: test programs
    # running side by side do not share sessions.
    set(state "${CMAKE_BINARY_DIR}/test-state/${name}")
    file(MAKE_DIRECTORY "${state}/run")
    file(CHMOD "${state}/run" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    list(APPEND env "XDG_RUNTIME_DIR=${state}/run" "XDG_CACHE_HOME=${state}/cache")
  endif()
  if(ARG_GUI)
    list(APPEND env "QT_QPA_PLATFORM=offscreen" "QTWEBENGINE_DISABLE_SANDBOX=1"
         "QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu --disable-background-networking --no-sandbox")
  endif()
  list(APPEND env ${ARG_ENV})
  set(kind gtest)
  if(ARG_GUI)
    set(kind qt)
  endif()
  set(fixtures quenmark_test_state ${ARG_FIXTURES})
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_cases.cmake")
  file(GENERATE OUTPUT "${script}" CONTENT
"set(quenmark_name [==[${name}]==])
set(quenmark_exe [==[$<TARGET_FILE:${name}>]==])
set(quenmark_kind ${kind})
set(quenmark_env [==[${env}]==])
set(quenmark_timeout 600)
set(quenmark_fixtures [==[${fixtures}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/QuenmarkDiscover.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

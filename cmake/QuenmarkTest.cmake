# quenmark_add_test(name SOURCES a.cpp ... [LIBS x ...] [GUI])
# One helper registers every test program with CTest. GUI tests run offscreen.
find_package(GTest REQUIRED)

# Every run starts with fresh request budgets. A budget counts log-ins by the
# hour, so runs within the same hour would otherwise spend one budget and the
# later runs be refused before they send anything.
add_test(NAME test_state_reset
         COMMAND sh -c "rm -rf \"$0\"/*/run/quenmark" "${CMAKE_BINARY_DIR}/test-state")
set_tests_properties(test_state_reset PROPERTIES FIXTURES_SETUP quenmark_test_state)

function(quenmark_add_test name)
  cmake_parse_arguments(ARG "GUI" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  quenmark_warnings(${name})
  target_link_libraries(${name} PRIVATE quenmark_core quenmark_testsupport ${ARG_LIBS})
  if(NOT ARG_GUI)
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  # No session bus: tests never reach the user's keyring, and run the
  # fallback a desktop without one takes.
  set(env "QUENMARK_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}"
      "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/quenmark-test-bus")
  if(NOT ARG_GUI)
    # A request budget and a cache of each program's own: test programs
    # running side by side do not slow each other down or share sessions.
    set(state "${CMAKE_BINARY_DIR}/test-state/${name}")
    file(MAKE_DIRECTORY "${state}/run")
    file(CHMOD "${state}/run" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    list(APPEND env "XDG_RUNTIME_DIR=${state}/run" "XDG_CACHE_HOME=${state}/cache")
  endif()
  if(ARG_GUI)
    list(APPEND env "QT_QPA_PLATFORM=offscreen" "QTWEBENGINE_DISABLE_SANDBOX=1"
         "QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu --disable-background-networking --no-sandbox")
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 600
                                          FIXTURES_REQUIRED quenmark_test_state)
endfunction()

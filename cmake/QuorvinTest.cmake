# Device and media tests bind the fixed protocol ports on loopback addresses.
# Where this user may make network namespaces (root), each test runs in one of
# its own with only loopback up, so that they all run side by side and none
# can reach a real network; elsewhere one test of each kind runs at a time.
if(NOT DEFINED QUORVIN_TEST_NETNS)
  execute_process(COMMAND unshare -n sh ${CMAKE_CURRENT_LIST_DIR}/netns-run.sh true
    RESULT_VARIABLE _netns_result OUTPUT_QUIET ERROR_QUIET)
  if(_netns_result EQUAL 0)
    set(_netns_default ON)
  else()
    set(_netns_default OFF)
  endif()
  set(QUORVIN_TEST_NETNS ${_netns_default} CACHE BOOL "Run each test in a network namespace of its own")
endif()
set(QUORVIN_NETNS_RUN unshare -n sh ${CMAKE_CURRENT_LIST_DIR}/netns-run.sh)

# quorvin_add_test(NAME <name> LABEL <unit|db|net|gui|media> SOURCES ... LIBS ...
#                  [LOCKS udp_net udp_media ...] [RUNNER <command...>])
# Adds a GoogleTest executable, registers it with CTest under its label and
# remembers it so that "tests_<label>" builds every test of that label (the
# sanitizer tree builds only the unit tests). RUNNER starts the program (for
# example through xvfb-run).
function(quorvin_add_test)
  cmake_parse_arguments(T "" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS;ENV;LOCKS;RUNNER" ${ARGN})
  if(NOT QUORVIN_BUILD_TESTS)
    return()
  endif()
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  # The outer limit of a test program that hangs. The tests wait for what
  # they expect, not for a time; on a shared machine whose cores are several
  # times over-booked a GUI or database program takes minutes, not seconds.
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 900)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock quorvin_testmain)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  set(_command ${T_RUNNER} $<TARGET_FILE:${T_NAME}>)
  if(QUORVIN_TEST_NETNS)
    list(PREPEND _command ${QUORVIN_NETNS_RUN})
  endif()
  add_test(NAME ${T_NAME} COMMAND ${_command})
  set(_env "QT_QPA_PLATFORM=offscreen" "QUORVIN_HOME=${CMAKE_BINARY_DIR}/bin" ${T_ENV})
  # After test_tools, which names a missing program and its package.
  set_tests_properties(${T_NAME} PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "${_env}" DEPENDS test_tools)
  # Without namespaces, one test of each kind binds the ports at a time; a
  # test of another label that binds them names its locks with LOCKS.
  if(NOT QUORVIN_TEST_NETNS)
    set(_locks ${T_LOCKS})
    if(T_LABEL STREQUAL "net" OR T_LABEL STREQUAL "media")
      list(APPEND _locks udp_${T_LABEL})
    endif()
    if(_locks)
      list(REMOVE_DUPLICATES _locks)
      set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK "${_locks}")
    endif()
  endif()
  set_property(GLOBAL APPEND PROPERTY QUORVIN_TESTS_${T_LABEL} ${T_NAME})
  set_property(GLOBAL APPEND PROPERTY QUORVIN_TEST_LABELS ${T_LABEL})
endfunction()

# quorvin_add_bench(NAME <name> SOURCES ... LIBS ...): a benchmark program,
# built but never run by the tests.
function(quorvin_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT QUORVIN_BUILD_BENCHMARKS OR NOT TARGET benchmark::benchmark)
    return()
  endif()
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark)
  set_property(GLOBAL APPEND PROPERTY QUORVIN_BENCHES ${B_NAME})
endfunction()

function(quorvin_finish_test_targets)
  get_property(_labels GLOBAL PROPERTY QUORVIN_TEST_LABELS)
  if(_labels)
    list(REMOVE_DUPLICATES _labels)
  endif()
  foreach(_l IN LISTS _labels)
    get_property(_tests GLOBAL PROPERTY QUORVIN_TESTS_${_l})
    add_custom_target(tests_${_l} DEPENDS ${_tests})
  endforeach()
  get_property(_benches GLOBAL PROPERTY QUORVIN_BENCHES)
  add_custom_target(benches DEPENDS ${_benches})
endfunction()

# Read by CTest: one test per GoogleTest suite of QUANDRA_SUITE_PROGRAM, named
# <QUANDRA_SUITE_PREFIX>.<suite>. A sanitized program takes about half a second
# to start and end, far more than most of its tests; a suite runs in one start.
if(NOT EXISTS "${QUANDRA_SUITE_PROGRAM}")
  add_test("${QUANDRA_SUITE_PREFIX}_NOT_BUILT" "${QUANDRA_SUITE_PROGRAM}")
else()
  execute_process(COMMAND "${QUANDRA_SUITE_PROGRAM}" --gtest_list_tests
    OUTPUT_VARIABLE listing ERROR_VARIABLE listing_errors RESULT_VARIABLE status TIMEOUT 120)
  if(NOT status EQUAL 0)
    add_test("${QUANDRA_SUITE_PREFIX}_LIST_FAILED" "${QUANDRA_SUITE_PROGRAM}" --gtest_list_tests)
  else()
    string(REPLACE "\n" ";" lines "${listing}")
    foreach(line IN LISTS lines)
      if(line MATCHES "^([A-Za-z0-9_/]+)\\.( .*)?$")
        set(suite "${CMAKE_MATCH_1}")
        set(name "${QUANDRA_SUITE_PREFIX}.${suite}")
        add_test("${name}" "${QUANDRA_SUITE_PROGRAM}" "--gtest_filter=${suite}.*")
        set_tests_properties("${name}" PROPERTIES ENVIRONMENT "${QUANDRA_SUITE_ENV}" TIMEOUT 1200)
        if(suite STREQUAL "SaneTest")
          # SANE stops a scan's reader thread with pthread_cancel; cancelled
          # inside the sanitizer's allocator, it leaves a lock held that the
          # leak check at exit then waits for for ever.
          set_tests_properties("${name}" PROPERTIES ENVIRONMENT_MODIFICATION
            "ASAN_OPTIONS=string_append:::detect_leaks=0")
        endif()
      endif()
    endforeach()
  endif()
endif()

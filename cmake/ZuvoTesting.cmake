find_package(GTest REQUIRED)
include(GoogleTest)

# zuvo_test(name LABEL unit|loopback|e2e SOURCES ... LIBS ...)
# One GoogleTest binary; each test case becomes a CTest test with the label.
function(zuvo_test name)
  cmake_parse_arguments(ZT "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ZT_LABEL)
    set(ZT_LABEL unit)
  endif()
  if(NOT ZT_TIMEOUT)
    set(ZT_TIMEOUT 60)
  endif()
  add_executable(${name} ${ZT_SOURCES})
  target_link_libraries(${name} PRIVATE ${ZT_LIBS} zuvo_test_support GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${ZT_LABEL} TIMEOUT ${ZT_TIMEOUT}
    ENVIRONMENT "ZUVO_RESOURCES_DIR=${ZUVO_RESOURCES_DIR}")
endfunction()

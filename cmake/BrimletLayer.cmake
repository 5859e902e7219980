# brimlet_layer(NAME DEPS...): one static library from the .cpp files of the
# current source folder (and its subfolders), named brimlet_NAME.
function(brimlet_layer name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(brimlet_${name} STATIC ${sources})
  target_include_directories(brimlet_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(brimlet_${name} PUBLIC ${ARGN})
endfunction()

# brimlet_test(NAME [NEEDS display|bus... [NEEDED_BY filter]] [SOURCES files...]
# [PROPERTIES key value...] [LOCK resource filter] DEPS...): one GoogleTest
# executable from the .cpp files of a tests/ folder (or the SOURCES given), one
# CTest entry per test, labelled NAME.
# - NEEDS display runs each test on an X server of its own, NEEDS bus on a
#   private session bus; with NEEDED_BY only the tests the GoogleTest filter
#   selects get them, the others run bare.
# - PROPERTIES go on every test, one value each (RESOURCE_LOCK, ENVIRONMENT...):
#   lists do not survive the discovery.
# - LOCK: the tests the filter selects also hold that resource lock (e.g. the
#   program's fixed notify port); keep it apart from NEEDED_BY's tests.
include(GoogleTest)
function(brimlet_test name)
  cmake_parse_arguments(T "" "NEEDED_BY" "NEEDS;DEPS;SOURCES;PROPERTIES;LOCK" ${ARGN})
  if(T_SOURCES)
    set(sources ${T_SOURCES})
  else()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE ${T_DEPS} brimlet_testsupport GTest::gtest GTest::gmock)
  target_compile_definitions(test_${name} PRIVATE BRIMLET_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # Every test runs through the launcher, which starts the peers its
  # --with= arguments name.
  set_target_properties(test_${name} PROPERTIES
    CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/support/run-test.sh)
  set(peers)
  foreach(need IN LISTS T_NEEDS)
    list(APPEND peers --with=${need})
  endforeach()
  set(properties LABELS ${name} TIMEOUT 600 ${T_PROPERTIES})
  set(rest)
  if(T_NEEDED_BY)
    list(APPEND rest ${T_NEEDED_BY})
    gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${T_NEEDED_BY}"
      EXTRA_ARGS ${peers} PROPERTIES ${properties})
    set(peers)
  endif()
  if(T_LOCK)
    list(GET T_LOCK 0 resource)
    list(GET T_LOCK 1 filter)
    list(APPEND rest ${filter})
    gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${filter}"
      EXTRA_ARGS ${peers} PROPERTIES ${properties} RESOURCE_LOCK ${resource})
  endif()
  if(rest)
    list(JOIN rest ":" rest)
    set(rest TEST_FILTER "-${rest}")
  endif()
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 ${rest} EXTRA_ARGS ${peers} PROPERTIES ${properties})
endfunction()

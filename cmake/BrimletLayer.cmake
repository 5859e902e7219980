# brimlet_layer(NAME DEPS...): one static library from the .cpp files of the
# current source folder (and its subfolders), named brimlet_NAME.
function(brimlet_layer name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(brimlet_${name} STATIC ${sources})
  target_include_directories(brimlet_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(brimlet_${name} PUBLIC ${ARGN})
endfunction()

# brimlet_test(NAME [NEEDS display|bus...] [SOURCES files...] DEPS...): one
# GoogleTest executable from the .cpp files of a tests/ folder (or the SOURCES
# given). NEEDS display runs it under the X server the test script started;
# NEEDS bus under a private session bus.
function(brimlet_test name)
  cmake_parse_arguments(T "" "" "NEEDS;DEPS;SOURCES" ${ARGN})
  if(T_SOURCES)
    set(sources ${T_SOURCES})
  else()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE ${T_DEPS} brimlet_testsupport GTest::gtest GTest::gmock)
  target_compile_definitions(test_${name} PRIVATE BRIMLET_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set(labels ${name})
  set(cmd $<TARGET_FILE:test_${name}>)
  if("bus" IN_LIST T_NEEDS)
    list(APPEND labels bus)
    set(cmd dbus-run-session -- ${cmd})
  endif()
  if("display" IN_LIST T_NEEDS)
    list(APPEND labels display)
    # A private X server per test, 1728 × 1117 like a laptop screen.
    set(cmd xvfb-run -a -s "-screen 0 1728x1117x24 -nolisten tcp" ${cmd})
  endif()
  add_test(NAME ${name} COMMAND ${cmd})
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 600)
  if("display" IN_LIST T_NEEDS)
    # xvfb-run picks its display number racily: one X server at a time.
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK xserver)
  endif()
endfunction()

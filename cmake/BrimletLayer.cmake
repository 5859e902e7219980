# The layers, bottom to top. A library may link and include only libraries of
# its own rank or below; configuring fails on an edge that goes up.
#   0 base
#   1 the kit and the desktop: ui, ui_gtk, platform
#   2 models: system, notices, files, friends, pet_model, party, dashboard, updater
#   3 the island's state: island_state
#   4 the shared island pieces (tab bar, battery glyph, mascot, outline): island_kit;
#     the pet's figure, drawn by its panel and scenes: pet_figure;
#     the pet scenes and their shared drawings: pet_scenes;
#     the garden and kitchen games, drawn with them: pet_games
#   5 each subsystem's views: dashboard_view, files_view, party_view, pet_panel
#   6 the island router and its own views: island_views
#   7 the composition root and the program: app
set(BRIMLET_LAYER_RANKS
  base=0 ui=1 ui_gtk=1 platform=1
  system=2 notices=2 files=2 friends=2 pet_model=2 party=2 dashboard=2 updater=2
  island_state=3 island_kit=4 pet_figure=4 pet_scenes=4 pet_games=4
  dashboard_view=5 files_view=5 party_view=5 pet_panel=5
  island_views=6 app=7)
# Source folders (under src/) of each layer; the longest match wins.
set(BRIMLET_LAYER_FOLDERS
  base=base ui=ui ui/gtk=ui_gtk platform=platform
  system=system notices=notices files=files friends=friends pet/model=pet_model party=party
  dashboard=dashboard updater=updater
  island/state=island_state island/kit=island_kit
  dashboard/view=dashboard_view files/view=files_view party/view=party_view pet/figure=pet_figure pet/scenes=pet_scenes pet/games=pet_games pet/panel=pet_panel
  island/views=island_views app=app)

function(_brimlet_rank layer out)
  foreach(pair ${BRIMLET_LAYER_RANKS})
    string(REPLACE "=" ";" kv ${pair})
    list(GET kv 0 k)
    list(GET kv 1 v)
    if(k STREQUAL layer)
      set(${out} ${v} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "brimlet: ${layer} is not a layer (see BRIMLET_LAYER_RANKS)")
endfunction()

# The layer a path under src/ (e.g. "island/state/NoticeQueue.h") belongs to.
function(_brimlet_folder_layer path out)
  set(best "")
  set(bestLen 0)
  foreach(pair ${BRIMLET_LAYER_FOLDERS})
    string(REPLACE "=" ";" kv ${pair})
    list(GET kv 0 folder)
    list(GET kv 1 layer)
    string(LENGTH "${folder}/" len)
    string(SUBSTRING "${path}" 0 ${len} head)
    if(head STREQUAL "${folder}/" AND len GREATER bestLen)
      set(best ${layer})
      set(bestLen ${len})
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

# Refuses an upward edge: a linked brimlet library or an included project
# header of a higher layer.
function(brimlet_check_layer layer)
  set_property(GLOBAL APPEND PROPERTY BRIMLET_LAYER_TARGETS brimlet_${layer})
  _brimlet_check_target(brimlet_${layer} ${layer} ${ARGN})
endfunction()

# The same for any target built from a layer's sources.
function(_brimlet_check_target target layer)
  _brimlet_rank(${layer} rank)
  foreach(dep ${ARGN})
    if(dep MATCHES "^brimlet_(.+)$")
      _brimlet_rank(${CMAKE_MATCH_1} depRank)
      if(depRank GREATER rank)
        message(FATAL_ERROR "brimlet: ${layer} (layer ${rank}) may not link ${dep} (layer ${depRank})")
      endif()
    endif()
  endforeach()
  get_target_property(sources ${target} SOURCES)
  get_target_property(sourceDir ${target} SOURCE_DIR)
  foreach(source ${sources})
    get_filename_component(source ${source} ABSOLUTE BASE_DIR ${sourceDir})
    get_filename_component(dir ${source} DIRECTORY)
    file(GLOB headers ${dir}/*.h)
    list(APPEND files ${source} ${headers})
  endforeach()
  list(REMOVE_DUPLICATES files)
  foreach(file ${files})
    file(STRINGS ${file} includes REGEX "^#include \"[a-z_]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"([^\"]+)\".*$" "\\1" header "${line}")
      _brimlet_folder_layer(${header} included)
      if(included STREQUAL "")
        continue()
      endif()
      _brimlet_rank(${included} includedRank)
      if(includedRank GREATER rank)
        message(FATAL_ERROR "brimlet: ${file} (layer ${layer}) includes ${header} of layer ${included}")
      endif()
    endforeach()
  endforeach()
endfunction()

# brimlet_layer_program(NAME LAYER SOURCES files... DEPS libs...): a program
# of its own from sources in a subfolder of LAYER's folder (one with a
# CMakeLists.txt, so the layer's library leaves them out), held to that
# layer's rules.
function(brimlet_layer_program name layer)
  cmake_parse_arguments(P "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${P_DEPS})
  _brimlet_check_target(${name} ${layer} ${P_DEPS})
endfunction()

# brimlet_layer(NAME DEPS...): one static library from the .cpp files of the
# current source folder and its subfolders, less subfolders that are layers
# of their own (they have a CMakeLists.txt), named brimlet_NAME.
function(brimlet_layer name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB_RECURSE lists ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(l ${lists})
    get_filename_component(sub ${l} DIRECTORY)
    list(FILTER sources EXCLUDE REGEX "^${sub}/")
  endforeach()
  add_library(brimlet_${name} STATIC ${sources})
  target_include_directories(brimlet_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(brimlet_${name} PUBLIC ${ARGN})
  brimlet_check_layer(${name} ${ARGN})
endfunction()

# A test program's sources (and the benchmarks') are compiled a few to one
# file: each of them parses the same heavy headers (GoogleTest, GTK, JSON),
# which is most of a compilation here, and a batch parses them once. The batch files include
# their sources by a path relative to the build folder, so that a clone in
# another folder still finds the compilations in the compiler cache.
# Sources of one program therefore keep their file-local names apart (an
# anonymous namespace is one for the whole batch) and keep X11's names
# behind a namespace of ours. BRIMLET_BATCH=1 compiles every source alone.
# gcc warns of a type that uses one of an anonymous namespace outside the
# main file, which a batch's sources all are; clang has no such warning and
# would warn of the unknown option on every compilation.
set(BRIMLET_BATCH_OPTIONS $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
set(BRIMLET_BATCH 8 CACHE STRING "Test and benchmark sources compiled to one file (1: each alone)")
function(_brimlet_batches target sources out size)
  list(LENGTH sources count)
  if(size LESS_EQUAL 1 OR count LESS 2)
    set(${out} ${sources} PARENT_SCOPE)
    return()
  endif()
  set(batches)
  set(content)
  set(inBatch 0)
  set(index 0)
  foreach(source IN LISTS sources)
    get_filename_component(source ${source} ABSOLUTE)
    file(RELATIVE_PATH relative ${CMAKE_CURRENT_BINARY_DIR} ${source})
    string(APPEND content "#include \"${relative}\"\n")
    math(EXPR inBatch "${inBatch} + 1")
    if(inBatch EQUAL size)
      set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_batch${index}.cpp)
      file(CONFIGURE OUTPUT ${file} CONTENT "${content}" @ONLY)
      list(APPEND batches ${file})
      set(content)
      set(inBatch 0)
      math(EXPR index "${index} + 1")
    endif()
  endforeach()
  if(inBatch GREATER 0)
    set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_batch${index}.cpp)
    file(CONFIGURE OUTPUT ${file} CONTENT "${content}" @ONLY)
    list(APPEND batches ${file})
  endif()
  set(${out} ${batches} PARENT_SCOPE)
endfunction()

# The optimised check of the program (scripts/test.sh) batches the layers'
# own sources the same way, BRIMLET_BATCH_LAYERS to one file: there, too, each
# source parses the same heavy headers. A source with compile settings of its
# own stays alone, so does one that includes X11, and so do those listed in
# BRIMLET_LAYER_ALONE (paths under src/): none today. The sources of a library
# keep their file-local names apart, and a helper two of them need lives in
# one header (base/Numbers.h, base/Text.h...), so that a batch neither fails
# nor quietly picks another file's overload. Builds of the program to run or
# ship compile every source alone (the default, 1).
set(BRIMLET_BATCH_LAYERS 1 CACHE STRING "Library sources compiled to one file (1: each alone)")
set(BRIMLET_LAYER_ALONE)
function(brimlet_batch_layers)
  if(BRIMLET_BATCH_LAYERS LESS_EQUAL 1)
    return()
  endif()
  get_property(targets GLOBAL PROPERTY BRIMLET_LAYER_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(sources ${target} SOURCES)
    get_target_property(dir ${target} SOURCE_DIR)
    set(shared)
    set(alone)
    foreach(source IN LISTS sources)
      if(NOT IS_ABSOLUTE ${source})
        set(source ${dir}/${source})
      endif()
      file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR}/src ${source})
      set(own OFF)
      if(path IN_LIST BRIMLET_LAYER_ALONE)
        set(own ON)
      endif()
      # X11's macros (None, Status, Bool...) would reach the batch's later sources.
      file(STRINGS ${source} x11 REGEX "^#include <(X11/|gdk/gdkx\\.h)")
      if(x11)
        set(own ON)
      endif()
      foreach(property COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
        get_source_file_property(value ${source} TARGET_DIRECTORY ${target} ${property})
        if(value)
          set(own ON)
        endif()
      endforeach()
      if(own OR NOT source MATCHES "\\.cpp$")
        list(APPEND alone ${source})
      else()
        list(APPEND shared ${source})
      endif()
    endforeach()
    _brimlet_batches(${target} "${shared}" batches ${BRIMLET_BATCH_LAYERS})
    set_property(TARGET ${target} PROPERTY SOURCES ${batches} ${alone})
    target_compile_options(${target} PRIVATE ${BRIMLET_BATCH_OPTIONS})
  endforeach()
endfunction()

# brimlet_test(NAME [NEEDS display|bus... [NEEDED_BY filter]] [SOURCES files...]
# [PROPERTIES key value...] [LOCK resource filter] DEPS...): one GoogleTest
# executable from the .cpp files of a tests/ folder (or the SOURCES given),
# labelled NAME. Tests with no peer, lock or serial run share a process (see
# BRIMLET_TEST_SECONDS); the others get one CTest entry per test.
# - NEEDS display runs each test on an X server of its own, NEEDS bus on a
#   private session bus; with NEEDED_BY only the tests the GoogleTest filter
#   selects get them, the others run bare.
# - PROPERTIES go on every test, one value each (RESOURCE_LOCK, ENVIRONMENT...):
#   lists do not survive the discovery.
# - NEEDS net is for tests that open a fixed port (the program's notify
#   port): each runs in a private network of its own, with its X server,
#   where this machine gives one (root, unshare, ip and mount, as configuring
#   finds them), so they run side by side; elsewhere they take turns through
#   the resource lock fixed_ports. A test that starts X servers of its own
#   inside a network of its own (lan) needs it too, for the socket folder.
# - LOCK: the tests the filter selects also hold that resource lock; LOCK net
#   gives them NEEDS net instead, LOCK serial runs them alone. Keep it apart from NEEDED_BY's tests.
include(GoogleTest)
execute_process(COMMAND unshare -n -m sh -c "ip link set lo up && mount -t tmpfs brimlet-check /tmp"
  RESULT_VARIABLE _brimlet_net_rc OUTPUT_QUIET ERROR_QUIET)
if(_brimlet_net_rc EQUAL 0)
  set(BRIMLET_PRIVATE_NET ON)
else()
  set(BRIMLET_PRIVATE_NET OFF)
  message(STATUS "No private network for tests (needs root, unshare, ip and mount): tests on fixed ports take turns")
endif()
# Seconds one test of each program took, pinned to two cores on a busy
# machine (the others: a few). A fresh build has no timings of its own, and
# CTest then starts tests by these, costliest first, so that the last minutes
# are not one long test on one core while the other idles. The programs not
# measured yet are set like their kind (cast_e2e, drop: the program on
# screen; files_web, party_web: a web view). After a run CTest's own
# timings take over.
set(BRIMLET_TEST_COSTS
  app_screen=160 app_drop=160 party_cast_e2e=160 party_webhost=80 platform_calendar=80 dashboard_calendar=80
  platform_web=55 platform_web_software=20 files_web=55 party_web=55 island=45 app_web=45 ui_gtk=35 platform_pasteboard=35
  platform_display=30 app_bus=25 app=20 platform_bus=15)
function(_brimlet_cost program propertiesVar)
  foreach(pair ${BRIMLET_TEST_COSTS})
    string(REPLACE "=" ";" kv ${pair})
    list(GET kv 0 k)
    if(k STREQUAL program)
      list(GET kv 1 v)
      set(${propertiesVar} ${${propertiesVar}} COST ${v} PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()
# Tests that need no peer, lock or serial run are run by their program as one
# process, or a few (GoogleTest's shards): starting a sanitized program costs
# 0.2 to 0.5 s of CPU, which per test was most of these programs' time. Each
# entry prints GoogleTest's whole output, so a failure or a crash names its
# test. BRIMLET_TEST_SECONDS: the seconds each program's shared tests took as
# one process, two programs at a time pinned to two cores of a busy 8-core
# machine (load about 25). A program gets one shard per started
# BRIMLET_TEST_SHARD_SECONDS of it, so that no entry is left running alone on
# one core at the end of the run; unmeasured programs run as one process.
# -DBRIMLET_TEST_PER_CASE=ON gives every test its own entry again (ctest -R
# by test name).
option(BRIMLET_TEST_PER_CASE "One CTest entry and process per test" OFF)
set(BRIMLET_TEST_SHARD_SECONDS 60)
set(BRIMLET_TEST_SECONDS
  app=727 pet_panel=608 island=271 base=160 pet_games=126 pet_model=123 platform_calendar=120 notices=103
  pet_scenes=65 platform=61 party=45 dashboard_view=41 pet_figure=41 files_view=37 ui=35 platform_linux=33
  friends_relay=30 files_share_bus=27 onboarding_view=26 friends_relay_tls=25 dashboard_calendar=24 dashboard=19
  files=18 island_state=17 platform_camera=17 system_observer=13 friends_secret_file=11 friends=8)
function(_brimlet_seconds program out)
  set(${out} 0 PARENT_SCOPE)
  foreach(pair ${BRIMLET_TEST_SECONDS})
    string(REPLACE "=" ";" kv ${pair})
    list(GET kv 0 k)
    if(k STREQUAL program)
      list(GET kv 1 v)
      set(${out} ${v} PARENT_SCOPE)
    endif()
  endforeach()
endfunction()
# The tests of test_NAME that `filter` selects (all when empty) as shard
# entries NAME/IofN. The time-out leaves the slowest shard five times its
# measured time, plus the 600 s one test may take.
function(_brimlet_shared_tests name filter properties)
  _brimlet_seconds(${name} seconds)
  math(EXPR shards "(${seconds} + ${BRIMLET_TEST_SHARD_SECONDS} - 1) / ${BRIMLET_TEST_SHARD_SECONDS}")
  if(shards LESS 1)
    set(shards 1)
  endif()
  math(EXPR each "${seconds} / ${shards}")
  math(EXPR timeout "600 + 5 * ${each}")
  # The cost table is per test; a shard's own time replaces it.
  list(FIND properties COST at)
  if(at GREATER_EQUAL 0)
    math(EXPR value "${at} + 1")
    list(REMOVE_AT properties ${at} ${value})
  endif()
  list(FIND properties TIMEOUT at)
  if(at GREATER_EQUAL 0)
    math(EXPR at "${at} + 1")
    list(REMOVE_AT properties ${at})
    list(INSERT properties ${at} ${timeout})
  endif()
  set(args)
  if(filter)
    set(args --gtest_filter=${filter})
  endif()
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    set(test ${name}/${number}of${shards})
    add_test(NAME ${test} COMMAND test_${name} ${args})
    set_tests_properties(${test} PROPERTIES ${properties} ENVIRONMENT_MODIFICATION
      "GTEST_TOTAL_SHARDS=set:${shards};GTEST_SHARD_INDEX=set:${index}")
    if(each GREATER 0)
      set_tests_properties(${test} PROPERTIES COST ${each})
    endif()
  endforeach()
endfunction()
# Whether tests run with these peer arguments and properties may share a process.
function(_brimlet_shareable peers properties out)
  set(${out} OFF PARENT_SCOPE)
  if(BRIMLET_TEST_PER_CASE OR peers)
    return()
  endif()
  foreach(key RESOURCE_LOCK RUN_SERIAL)
    list(FIND properties ${key} at)
    if(at GREATER_EQUAL 0)
      return()
    endif()
  endforeach()
  set(${out} ON PARENT_SCOPE)
endfunction()
# The peer arguments and test properties that NEEDS net stands for here.
function(_brimlet_net peersVar propertiesVar)
  if(BRIMLET_PRIVATE_NET)
    set(${peersVar} ${${peersVar}} --with=net PARENT_SCOPE)
  else()
    set(${propertiesVar} ${${propertiesVar}} RESOURCE_LOCK fixed_ports PARENT_SCOPE)
  endif()
endfunction()
function(brimlet_test name)
  cmake_parse_arguments(T "" "NEEDED_BY" "NEEDS;DEPS;SOURCES;PROPERTIES;LOCK" ${ARGN})
  if(T_SOURCES)
    set(sources ${T_SOURCES})
  else()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  _brimlet_batches(test_${name} "${sources}" sources ${BRIMLET_BATCH})
  add_executable(test_${name} ${sources})
  # A source's own anonymous types are no longer the main file's: the
  # warning would name every fixture.
  target_compile_options(test_${name} PRIVATE ${BRIMLET_BATCH_OPTIONS})
  target_link_libraries(test_${name} PRIVATE ${T_DEPS} brimlet_testsupport GTest::gtest GTest::gmock)
  # Every test runs through the launcher, which starts the peers its
  # --with= arguments name.
  set_target_properties(test_${name} PROPERTIES
    CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/support/run-test.sh)
  set(peers)
  set(properties LABELS ${name} TIMEOUT 600 ${T_PROPERTIES})
  _brimlet_cost(${name} properties)
  foreach(need IN LISTS T_NEEDS)
    if(need STREQUAL "net")
      _brimlet_net(peers properties)
    else()
      list(APPEND peers --with=${need})
    endif()
  endforeach()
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
    set(lockPeers ${peers})
    set(lockProperties ${properties})
    if(resource STREQUAL "net")
      _brimlet_net(lockPeers lockProperties)
    elseif(resource STREQUAL "serial")
      # Tests that bound a wall-clock time run with no other test beside them.
      list(APPEND lockProperties RUN_SERIAL TRUE)
    else()
      list(APPEND lockProperties RESOURCE_LOCK ${resource})
    endif()
    gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${filter}"
      EXTRA_ARGS ${lockPeers} PROPERTIES ${lockProperties})
  endif()
  if(rest)
    list(JOIN rest ":" rest)
    set(rest "-${rest}")
  endif()
  _brimlet_shareable("${peers}" "${properties}" shared)
  if(shared)
    _brimlet_shared_tests(${name} "${rest}" "${properties}")
  else()
    if(rest)
      set(rest TEST_FILTER "${rest}")
    endif()
    gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 ${rest} EXTRA_ARGS ${peers} PROPERTIES ${properties})
  endif()
endfunction()

# Helpers shared by every folder of the tree.
#
#   zevo_library(NAME [DEPS lib...] [EXTRA_SOURCES file...])
#     A static library of every .cpp beside the calling CMakeLists.txt (not in tests/). Product code is
#     built without exceptions and run-time type information, with warnings on.
#   zevo_tests(NAME [NO_RTTI] [NO_UNITY] [SHARDS n] [COST n] [ONCE pattern [ONCE_SHARDS n]]
#              [SOURCES file...] [DEPS lib...])
#     When tests are on: one GoogleTest executable NAME of every .cpp in tests/ (or of SOURCES),
#     registered with CTest as ZEVO_TEST_SHARDS processes (SHARDS for a slow executable; COST, about its
#     seconds, makes CTest start it early; else its number of sources). NO_RTTI builds the tests
#     without run-time type information, as product code is built: needed when a test derives from a
#     product class (its vtable has no type information to point to). ONCE names (as a GoogleTest
#     filter) tests that only start the game as a child process in a folder of their own: they run
#     shuffled but not repeated, in ONCE_SHARDS processes of their own (a repetition in the same
#     process would only run the same child again, at a whole match's cost). With ZEVO_UNITY the sources are compiled a few at a time as one unit,
#     so helpers at file scope (anonymous namespaces, statics) need names of their own across the
#     folder's tests; NO_UNITY compiles each file alone. With ZEVO_PCH the test framework and the
#     heavy standard headers come precompiled (tests/pch.h).
#   zevo_product_flags(TARGET)
#     The product-code flags, for executables that are not libraries.

function(zevo_warning_flags target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(ZEVO_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

function(zevo_product_flags target)
  zevo_warning_flags(${target})
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
endfunction()

function(zevo_library name)
  cmake_parse_arguments(Z "" "" "DEPS;EXTRA_SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT srcs AND NOT Z_EXTRA_SOURCES)
    # A folder with headers only (or one whose sources have not arrived yet).
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${Z_DEPS} Threads::Threads)
    return()
  endif()
  add_library(${name} STATIC ${srcs} ${Z_EXTRA_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${Z_DEPS} Threads::Threads)
  zevo_product_flags(${name})
  if(ZEVO_FUZZ)
    # Coverage for the fuzz harnesses; the unit tests link the same objects.
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

set(ZEVO_TEST_SHARDS 2 CACHE STRING "Processes each test executable is split into under CTest")
set(ZEVO_TEST_REPEAT 2 CACHE STRING "Times each test runs in its process under CTest")

function(zevo_register_gtest name)
  cmake_parse_arguments(Z "" "SHARDS;COST;ONCE;ONCE_SHARDS" "" ${ARGN})
  # An executable's own count applies only while executables are split at all: with
  # ZEVO_TEST_SHARDS=1 every one runs whole in one process.
  if(NOT Z_SHARDS OR ZEVO_TEST_SHARDS LESS_EQUAL 1)
    set(Z_SHARDS ${ZEVO_TEST_SHARDS})
  endif()
  if(NOT Z_ONCE_SHARDS OR ZEVO_TEST_SHARDS LESS_EQUAL 1)
    set(Z_ONCE_SHARDS 1)
  endif()
  if(NOT Z_COST)
    get_target_property(sources ${name} SOURCES)
    list(LENGTH sources Z_COST)
  endif()
  set(filter "")
  if(Z_ONCE)
    set(filter "--gtest_filter=-${Z_ONCE}")
  endif()
  zevo_add_gtest_processes(${name} 0 ${Z_SHARDS} ${Z_COST} ${ZEVO_TEST_REPEAT} "${filter}")
  if(Z_ONCE)
    zevo_add_gtest_processes(${name} ${Z_SHARDS} ${Z_ONCE_SHARDS} ${Z_COST} 1 "--gtest_filter=${Z_ONCE}")
  endif()
endfunction()

# Processes first .. first+count-1 of an executable under CTest, each one shard of the tests the filter
# leaves.
function(zevo_add_gtest_processes name first count cost repeat filter)
  math(EXPR last "${count} - 1")
  foreach(shard RANGE ${last})
    math(EXPR number "${first} + ${shard}")
    set(test ${name}/${number})
    add_test(NAME ${test}
      COMMAND ${name} --gtest_shuffle --gtest_repeat=${repeat} ${filter}
              --gtest_output=json:${CMAKE_BINARY_DIR}/testresults/${name}.${number}.json
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    # Set here rather than through gtest_discover_tests, which splits an ENVIRONMENT list at its
    # semicolons (every variable but the first lost).
    set_tests_properties(${test} PROPERTIES LABELS gtest COST ${cost} ENVIRONMENT
      "ZEVO_TEST_TMP=${CMAKE_BINARY_DIR}/testtmp;SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy;GTEST_TOTAL_SHARDS=${count};GTEST_SHARD_INDEX=${shard}")
  endforeach()
endfunction()

# The precompiled test headers, one per kind of test build (with and without run-time type
# information): a precompiled header serves only compiles with the same language options.
function(zevo_test_pch_target pch rtti)
  if(TARGET ${pch})
    return()
  endif()
  set(src ${PROJECT_BINARY_DIR}/${pch}.cpp)
  if(NOT EXISTS ${src})
    file(WRITE ${src} "// The precompiled test headers are built with this empty source.\n")
  endif()
  add_library(${pch} OBJECT ${src})
  target_link_libraries(${pch} PRIVATE GTest::gtest)
  target_compile_options(${pch} PRIVATE -Wall -Wextra)
  if(NOT rtti)
    target_compile_options(${pch} PRIVATE -fno-rtti)
  endif()
  target_precompile_headers(${pch} PRIVATE ${PROJECT_SOURCE_DIR}/testkit/test_pch.h)
endfunction()

function(zevo_tests name)
  if(NOT ZEVO_TESTS)
    return()
  endif()
  cmake_parse_arguments(Z "NO_RTTI;NO_UNITY" "SHARDS;COST;ONCE;ONCE_SHARDS" "DEPS;SOURCES" ${ARGN})
  if(Z_SOURCES)
    set(srcs ${Z_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  endif()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${Z_DEPS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  zevo_warning_flags(${name})
  if(Z_NO_RTTI)
    target_compile_options(${name} PRIVATE -fno-rtti)
  endif()
  if(ZEVO_PCH)
    if(Z_NO_RTTI)
      zevo_test_pch_target(zevo_test_pch_nortti OFF)
      target_precompile_headers(${name} REUSE_FROM zevo_test_pch_nortti)
    else()
      zevo_test_pch_target(zevo_test_pch ON)
      target_precompile_headers(${name} REUSE_FROM zevo_test_pch)
    endif()
  endif()
  if(ZEVO_UNITY AND NOT Z_NO_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZEVO_UNITY_BATCH})
  endif()
  set(register ${name})
  if(Z_SHARDS)
    list(APPEND register SHARDS ${Z_SHARDS})
  endif()
  if(Z_COST)
    list(APPEND register COST ${Z_COST})
  endif()
  if(Z_ONCE)
    list(APPEND register ONCE ${Z_ONCE})
  endif()
  if(Z_ONCE_SHARDS)
    list(APPEND register ONCE_SHARDS ${Z_ONCE_SHARDS})
  endif()
  zevo_register_gtest(${register})
endfunction()

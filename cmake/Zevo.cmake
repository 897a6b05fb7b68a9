# Helpers shared by every folder of the tree.
#
#   zevo_library(NAME [DEPS lib...] [EXTRA_SOURCES file...])
#     A static library of every .cpp beside the calling CMakeLists.txt (not in tests/). Product code is
#     built without exceptions and run-time type information, with warnings on.
#   zevo_tests(NAME [NO_RTTI] [DEPS lib...])
#     When tests are on: one GoogleTest executable NAME of every .cpp in tests/, registered with CTest.
#     NO_RTTI builds the tests without run-time type information, as product code is built: needed
#     when a test derives from a product class (its vtable has no type information to point to).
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
endfunction()

function(zevo_tests name)
  if(NOT ZEVO_TESTS)
    return()
  endif()
  cmake_parse_arguments(Z "NO_RTTI" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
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
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${name}."
    PROPERTIES ENVIRONMENT "ZEVO_TEST_TMP=${CMAKE_BINARY_DIR}/testtmp;SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy")
endfunction()

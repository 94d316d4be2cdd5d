# zelvane_add_test(NAME SOURCES... [LIBS libs...] [ENV VAR=value...])
# One test executable, run by CTest natively or under Wine in the cross build.
if(NOT ZELVANE_TESTS)
  return()
endif()

enable_testing()
if(WIN32)
  # Debian's googletest sources, built in the tree for MinGW.
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # gtest-all.cc is one big file that every test executable waits for: at
  # -O3 it compiles in twice the time of -O0 (13.5 s against 7 s on an idle
  # machine), and the framework's own speed does not matter to the tests.
  target_compile_options(gtest PRIVATE -O0)
  target_compile_options(gtest_main PRIVATE -O0)
else()
  find_package(GTest REQUIRED)
endif()

function(zelvane_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main)
  if(WIN32)
    # The test code itself, not the code under test (the libraries, built as
    # shipped): -O1 compiles it in two thirds of the time of -O3.
    target_compile_options(${name} PRIVATE -O1)
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  set(env ZELVANE_BUILD_DIR=${CMAKE_BINARY_DIR} ${ARG_ENV})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 300)
endfunction()

# Every test is added with bitpane_test, which says what it needs beyond
# the compiler. A missing need skips the test, with the reason at configure
# time and in CTest's summary; with BITPANE_REQUIRE_TEST_TOOLS it stops the
# configure instead, so that a check can never pass by skipping. Each test
# runs in a folder of its own (cmake/hermetic).
include(GoogleTest)

# Debian's libgtest-dev is built for the host only: a cross build builds
# GoogleTest for its target from the sources Debian ships.
if(CMAKE_CROSSCOMPILING)
  set(BITPANE_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, for a cross build")
  if(EXISTS ${BITPANE_GTEST_SOURCE}/CMakeLists.txt)
    set(BUILD_GMOCK OFF CACHE BOOL "Build GoogleMock")
    set(INSTALL_GTEST OFF CACHE BOOL "Install GoogleTest")
    add_subdirectory(${BITPANE_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    # Not our code: our warnings are not its.
    set_property(TARGET gtest gtest_main PROPERTY COMPILE_OPTIONS -w)
    set_property(GLOBAL PROPERTY BITPANE_FOUND_GTest TRUE)
  else()
    set_property(GLOBAL PROPERTY BITPANE_FOUND_GTest FALSE)
  endif()
endif()

# Registers a test named after NAME and REASON that only reports the skip.
# CHOSEN: the build left out what the test needs (not a missing tool), which
# BITPANE_REQUIRE_TEST_TOOLS lets pass.
function(bitpane_skipped_test name reason)
  cmake_parse_arguments(PARSE_ARGV 2 arg "CHOSEN" "" "")
  if(BITPANE_REQUIRE_TEST_TOOLS AND NOT arg_CHOSEN)
    message(FATAL_ERROR "${name} ${reason}, and BITPANE_REQUIRE_TEST_TOOLS is on")
  endif()
  message(STATUS "Skipping ${name}: ${reason}")
  add_test(NAME "${name}: ${reason}" COMMAND sh -c "echo \"$0\"; exit 77" "skipped: ${reason}")
  set_tests_properties("${name}: ${reason}" PROPERTIES SKIP_RETURN_CODE 77 LABELS skipped)
  set_property(GLOBAL APPEND PROPERTY BITPANE_TESTS "${name}: ${reason}")
endfunction()

# Sets VAR to "needs WHAT (Debian: PACKAGE)" for the first need that is not
# met, or to "". A program need is PROGRAM=PACKAGE (on the PATH; its path
# goes to the cache as BITPANE_TOOL_<PROGRAM>) or /PATH=PACKAGE (a file that
# must exist). A library need is NAME=PACKAGE: met when the folder that
# looks for NAME set the global property BITPANE_FOUND_<NAME> true, else
# when find_package(NAME) finds it.
function(bitpane_unmet_need var)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "NEEDS;LIBRARIES")
  foreach(kind LIBRARIES NEEDS)
    foreach(entry ${arg_${kind}})
      string(REGEX REPLACE "=.*" "" what "${entry}")
      string(REGEX REPLACE "^[^=]*=" "" package "${entry}")
      if(kind STREQUAL LIBRARIES)
        get_property(said GLOBAL PROPERTY BITPANE_FOUND_${what} SET)
        if(said)
          get_property(found GLOBAL PROPERTY BITPANE_FOUND_${what})
        else()
          find_package(${what} QUIET)
          set(found ${${what}_FOUND})
        endif()
      elseif(IS_ABSOLUTE "${what}")
        set(found FALSE)
        if(EXISTS "${what}")
          set(found TRUE)
        endif()
      else()
        string(MAKE_C_IDENTIFIER "BITPANE_TOOL_${what}" tool)
        find_program(${tool} ${what})
        mark_as_advanced(${tool})
        set(found ${${tool}})
      endif()
      if(NOT found)
        set(${var} "needs ${what} (Debian: ${package})" PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endforeach()
  set(${var} "" PARENT_SCOPE)
endfunction()

# Sets VAR to why a test that runs the built PROGRAMS with the host's NEEDS
# cannot run in this build, or to "": a program the build leaves out, or,
# in a cross build, a host tool, which cannot start the target's programs
# (qemu-user runs only what CTest and the tests' own runner start).
function(bitpane_unbuilt_need var)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PROGRAMS;NEEDS")
  set(${var} "" PARENT_SCOPE)
  foreach(program ${arg_PROGRAMS})
    if(NOT TARGET ${program})
      set(${var} "needs ${program}, which this build leaves out" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  if(CMAKE_CROSSCOMPILING AND arg_PROGRAMS)
    foreach(entry ${arg_NEEDS})
      string(REGEX REPLACE "=.*" "" what "${entry}")
      if(NOT IS_ABSOLUTE "${what}")
        set(${var} "needs ${what}, which cannot start programs built for ${CMAKE_SYSTEM_PROCESSOR}"
            PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endif()
endfunction()

# bitpane_test(NAME
#   COMMAND <command> [<arg>...]                 a test run by a command, or
#   SOURCES <file>... [LINK <library>...]        a GoogleTest program named NAME,
#     [DEFINITIONS <definition>...]              its tests found by
#     [DEPENDS <target>...] [PRE_TEST]           gtest_discover_tests
#   [PROGRAMS <target>...]                       built programs it runs (those
#                                                of COMMAND's $<TARGET_FILE:...>
#                                                go without saying)
#   [NEEDS <program>=<package>|</path>=<package>...]
#   [LIBRARIES <name>=<package>...]
#   [PROPERTIES <property> <value>...])
# A GoogleTest program needs GTest as well, and is told where each program
# it needs is, as <PROGRAM>="/path" (the name in capitals). A test with an
# unmet need is not built; a test that only says why stands for it. Sets
# NAME_ADDED in the caller to whether the test is there.
function(bitpane_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "PRE_TEST" ""
                        "COMMAND;SOURCES;LINK;DEFINITIONS;DEPENDS;PROGRAMS;NEEDS;LIBRARIES;PROPERTIES")
  # What its command runs by its target file is needed too.
  string(REGEX MATCHALL "\\$<TARGET_FILE(_DIR)?:[^>]+>" files "${arg_COMMAND}")
  list(TRANSFORM files REPLACE "^\\$<TARGET_FILE(_DIR)?:([^>]+)>$" "\\2")
  bitpane_unbuilt_need(reason PROGRAMS ${arg_PROGRAMS} ${files} NEEDS ${arg_NEEDS})
  if(reason)
    bitpane_skipped_test(${name} "${reason}" CHOSEN)
    set(${name}_ADDED FALSE PARENT_SCOPE)
    return()
  endif()
  set(libraries ${arg_LIBRARIES})
  if(arg_SOURCES)
    list(PREPEND libraries GTest=libgtest-dev)
  endif()
  bitpane_unmet_need(reason NEEDS ${arg_NEEDS} LIBRARIES ${libraries})
  if(reason)
    bitpane_skipped_test(${name} "${reason}")
    set(${name}_ADDED FALSE PARENT_SCOPE)
    return()
  endif()
  set(${name}_ADDED TRUE PARENT_SCOPE)
  if(arg_COMMAND)
    add_test(NAME ${name} COMMAND ${arg_COMMAND})
    if(arg_PROPERTIES)
      set_tests_properties(${name} PROPERTIES ${arg_PROPERTIES})
    endif()
    set_property(GLOBAL APPEND PROPERTY BITPANE_TESTS ${name})
    return()
  endif()
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LINK} GTest::gtest_main)
  # For the few cases an emulator cannot act out.
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    target_compile_definitions(${name} PRIVATE TEST_UNDER_EMULATOR)
  endif()
  foreach(entry ${arg_NEEDS})
    string(REGEX REPLACE "=.*" "" program "${entry}")
    if(NOT IS_ABSOLUTE "${program}")
      string(MAKE_C_IDENTIFIER "${program}" macro)
      string(TOUPPER "${macro}" macro)
      string(MAKE_C_IDENTIFIER "BITPANE_TOOL_${program}" found)
      target_compile_definitions(${name} PRIVATE ${macro}="${${found}}")
    endif()
  endforeach()
  if(arg_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${arg_DEFINITIONS})
  endif()
  if(arg_DEPENDS)
    add_dependencies(${name} ${arg_DEPENDS})
  endif()
  set(mode POST_BUILD)
  if(arg_PRE_TEST)
    set(mode PRE_TEST)
  endif()
  if(arg_PROPERTIES)
    set(arg_PROPERTIES PROPERTIES ${arg_PROPERTIES})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE ${mode} DISCOVERY_TIMEOUT 30 ${arg_PROPERTIES})
  set_property(GLOBAL APPEND PROPERTY BITPANE_DISCOVERED ${name}_TESTS)
endfunction()

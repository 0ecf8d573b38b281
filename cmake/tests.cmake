# What the tests need beyond the compiler. A missing tool skips the tests
# that need it, with the reason at configure time and in CTest's summary;
# with BITPANE_REQUIRE_TEST_TOOLS it stops the configure instead, so that a
# check can never pass by skipping.

# Registers a test named after NAME and REASON that only reports the skip.
function(bitpane_skipped_test name reason)
  if(BITPANE_REQUIRE_TEST_TOOLS)
    message(FATAL_ERROR "${name} ${reason}, and BITPANE_REQUIRE_TEST_TOOLS is on")
  endif()
  message(STATUS "Skipping ${name}: ${reason}")
  add_test(NAME "${name}: ${reason}" COMMAND sh -c "echo \"$0\"; exit 77" "skipped: ${reason}")
  set_tests_properties("${name}: ${reason}" PROPERTIES SKIP_RETURN_CODE 77 LABELS skipped)
endfunction()

# Sets VAR to "needs PROGRAM (Debian: PACKAGE)" for the first missing one of
# the programs, each given as PROGRAM=PACKAGE, or to "" when all are there.
function(bitpane_missing_program var)
  foreach(entry ${ARGN})
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 program)
    list(GET pair 1 package)
    string(MAKE_C_IDENTIFIER "BITPANE_TOOL_${program}" found)
    find_program(${found} ${program})
    mark_as_advanced(${found})
    if(NOT ${found})
      set(${var} "needs ${program} (Debian: ${package})" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${var} "" PARENT_SCOPE)
endfunction()

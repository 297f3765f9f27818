# vorlet_add_module(NAME folder-name DEPS lib...)
# Builds every .cpp below the folder (but not below its listed EXCLUDE subfolders)
# into the static library vorlet_<name>.
function(vorlet_add_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE;PUBLIC_LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(ex ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${ex}/")
  endforeach()
  add_library(vorlet_${name} STATIC ${sources})
  target_include_directories(vorlet_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(vorlet_${name} PUBLIC vorlet_juce ${ARG_DEPS} ${ARG_PUBLIC_LIBS})
  vorlet_warnings(vorlet_${name})
endfunction()

function(vorlet_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter
    -Wno-missing-field-initializers)
endfunction()

# Test code is optimised lightly: what it measures is the libraries' code (built at
# the full level), and -O1 compiles a test file in about three quarters of the time.
function(vorlet_test_optimisation target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
endfunction()

# vorlet_add_test(NAME LIBS libs... [APART files...])
# Every .cpp of the folder makes the test binary test_NAME. The files are compiled
# eight to a unit (VORLET_UNITY_TESTS): nearly all of a test file's compile time goes
# to the framework's headers, which a unit parses once. Files whose file-local helpers
# share a name with another file's are listed under APART and compiled on their own.
function(vorlet_add_test name)
  cmake_parse_arguments(ARG "" "" "LIBS;APART" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE vorlet_test_support ${ARG_LIBS})
  vorlet_warnings(test_${name})
  vorlet_test_optimisation(test_${name})
  if(VORLET_UNITY_TESTS)
    set_target_properties(test_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # A fixture in a file's anonymous namespace is the base of its tests: in a unit the
    # file is an included one, which is no reason for a warning.
    target_compile_options(test_${name} PRIVATE -Wno-subobject-linkage)
    foreach(file ${ARG_APART})
      set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/${file} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endforeach()
  endif()
  gtest_discover_tests(test_${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "VORLET_LOOPBACK_ONLY=1" TIMEOUT 300)
endfunction()

# vorlet_add_fuzz_test(NAME TARGET fuzz-target RUNS n [ARGS libFuzzer args...])
# A libFuzzer run in the test suite (fuzz/run.sh, clang, ASan + UBSan): the target's
# checked-in corpus with its regressions, then n mutated inputs from a fixed seed, so
# a run fails only where the code regressed. Left out where clang is missing.
# n is a regression check, not a search: a few seconds' worth per target (the
# instrumented decoders run a few hundred to a few thousand inputs a second on a
# busy CI core); searching for new faults is scripts/fuzz.sh.
function(vorlet_add_fuzz_test name)
  cmake_parse_arguments(ARG "" "TARGET;RUNS" "ARGS" ${ARGN})
  find_program(VORLET_CLANGXX clang++)
  if(NOT VORLET_CLANGXX)
    message(STATUS "clang++ not found: ${name} is left out of the tests")
    return()
  endif()
  add_test(NAME ${name} COMMAND bash ${PROJECT_SOURCE_DIR}/fuzz/run.sh ${ARG_TARGET} ${ARG_RUNS} ${ARG_ARGS})
  set_tests_properties(${name} PROPERTIES TIMEOUT 900 LABELS fuzz)
endfunction()

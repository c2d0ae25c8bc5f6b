# om_add_gtest(<name> LABEL <unit|component|integration> SOURCES ... [LIBS ...]
#              [ENV VAR=VALUE ...] [TIMEOUT seconds])
# Builds one GoogleTest executable and registers each of its tests with CTest
# under the given label. Tests are discovered when ctest runs, not at build time.
function(om_add_gtest name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  set(props LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT})
  if(T_ENV)
    # Test properties keep only the first item of a list, so the environment
    # is set by running the test through "cmake -E env".
    set_target_properties(${name} PROPERTIES
      CROSSCOMPILING_EMULATOR "${CMAKE_COMMAND};-E;env;${T_ENV}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    PROPERTIES ${props})
endfunction()

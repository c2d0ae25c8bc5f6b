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
  # Every test program has the helpers all tests share (tests/support).
  target_link_libraries(${name} PRIVATE ${T_LIBS} om::test_support GTest::gmock GTest::gtest_main Threads::Threads)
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

# om_fuzz_instrument(<target>...)
# Compiles the given libraries, and every library of the project they link
# (followed through their link dependencies), with libFuzzer's coverage
# instrumentation, so that a fuzzer learns from all the code it runs. Whoever
# links an instrumented library links the coverage runtime too.
function(om_fuzz_instrument)
  foreach(item IN LISTS ARGN)
    if(NOT TARGET "${item}")
      continue()
    endif()
    get_target_property(t "${item}" ALIASED_TARGET)
    if(NOT t)
      set(t "${item}")
    endif()
    get_target_property(imported ${t} IMPORTED)
    get_target_property(type ${t} TYPE)
    get_property(done GLOBAL PROPERTY OM_FUZZ_INSTRUMENTED)
    if(imported OR t IN_LIST done)
      continue()
    endif()
    set_property(GLOBAL APPEND PROPERTY OM_FUZZ_INSTRUMENTED ${t})
    set(deps)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(deps ${t} INTERFACE_LINK_LIBRARIES)
    else()
      if(type MATCHES "LIBRARY$")
        target_compile_options(${t} PRIVATE -fsanitize=fuzzer-no-link)
        target_link_options(${t} INTERFACE -fsanitize=fuzzer-no-link)
      endif()
      get_target_property(deps ${t} LINK_LIBRARIES)
    endif()
    if(deps)
      om_fuzz_instrument(${deps})
    endif()
  endforeach()
endfunction()

# om_add_fuzzer(<name> SOURCES ... LIBS ... CORPUS <dir>)
# A libFuzzer program (clang and -DOM_FUZZ=ON only) over instrumented
# libraries, and a CTest test labelled "fuzz" that runs it for
# OM_FUZZ_SECONDS from a fresh copy of its seed corpus (the seeds stay as
# they are; new inputs go to <build>/fuzz/<name>/corpus).
function(om_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  if(OM_SANITIZE)
    # libFuzzer's link puts libstdc++ ahead of the shared sanitizer runtime,
    # which must come first; leave the standard library to the end.
    target_link_options(${name} PRIVATE -nostdlib++)
    target_link_libraries(${name} PRIVATE stdc++)
  endif()
  om_fuzz_instrument(${F_LIBS})
  add_test(NAME fuzz.${name}
    COMMAND ${CMAKE_SOURCE_DIR}/tests/fuzz/run_fuzzer.sh $<TARGET_FILE:${name}> ${F_CORPUS}
            ${CMAKE_BINARY_DIR}/fuzz/${name} ${OM_FUZZ_SECONDS})
  math(EXPR limit "${OM_FUZZ_SECONDS} + 240")
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT ${limit})
endfunction()

# A program that runs the plug-in's workflows through snaphost on the
# simulated SAN with smis-sim beside it (lifecycle and map tests, the
# lifecycle bench): the smis-sim process helper, the paths of the programs,
# the plug-in and the provider's fixtures, and their builds beforehand.
function(om_use_snaphost_with_smis_sim target)
  set(presentation ${CMAKE_SOURCE_DIR}/tests/component/symapi/presentation)
  target_sources(${target} PRIVATE ${presentation}/SmisSimProcess.cpp)
  target_include_directories(${target} PRIVATE ${presentation})
  target_compile_definitions(${target} PRIVATE
    SNAPHOST_BIN="$<TARGET_FILE:snaphost>"
    SYMSIM_BIN="$<TARGET_FILE:symsim>"
    SMIS_SIM_BIN="$<TARGET_FILE:smis-sim>"
    SMIS_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/sim/smis/fixtures"
    OMSO_PLUGIN="$<TARGET_FILE:omso_symm>")
  add_dependencies(${target} snaphost symsim smis-sim omso_symm om_symapi_sim)
endfunction()

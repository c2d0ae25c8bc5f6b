# om_add_gtest(<name> LABEL <unit|component|integration> SOURCES ... [LIBS ...]
#              [ENV VAR=VALUE ...] [TIMEOUT seconds] [SEPARATE_SOURCES]
#              [PROPERTIES <test property> <value> ...] [FIRST_ROUND_ONLY]
#              [FIRST_ROUND_TESTS <regex> ...])
# Builds one GoogleTest executable and registers each of its tests with CTest
# under the given label. Tests are discovered when ctest runs, not at build time.
# FIRST_ROUND_ONLY adds the label "first-round": scripts/test.sh runs those
# tests in the suite's first round only, not again in the sanitizer round
# (long sweeps over processes, whose sanitized run would add minutes and find
# nothing the first round and the component tests miss); a sanitized build
# (OM_SANITIZE) does not build such a program by default at all.
# FIRST_ROUND_TESTS labels so only the program's tests whose names match one
# of the regular expressions (the program itself builds and its other tests
# run in both rounds). Anchor them ("^Suite[.]Name$"; a parameterised test is
# named "Prefix/Suite.Name/Param"), write a dot as [.], and keep quotes and
# "${" out of them: each is written into a quoted string of the generated
# script.
# Its sources are compiled in batches (om_unity) unless SEPARATE_SOURCES says
# they give file-local helpers the same names. ENV sets variables for its
# tests (in place of the caller's); PROPERTIES are further test properties,
# one value each. A sanitized build's tests run with the sanitizers' settings
# added to the caller's (OM_SANITIZER_RUN), so a plain ctest in its build
# directory runs them as scripts/test.sh does.
#
# A first-round program's tests make their temporary directories (TMPDIR)
# on the machine's memory file system when it has a writable one: a sweep's
# thousands of runs each write and sync the host's files and the simulated
# SAN's, a sync there costs nothing, and nothing a run judges depends on
# the disk. It must have room to spare (1 GiB free: a container's default
# /dev/shm of 64 MiB would fill up), else the default TMPDIR stays.
execute_process(COMMAND sh -c "test -d /dev/shm -a -w /dev/shm && df -Pk /dev/shm | awk 'NR==2 { exit !($4 >= 1048576) }'"
                RESULT_VARIABLE om_no_shm OUTPUT_QUIET ERROR_QUIET)
if(om_no_shm EQUAL 0)
  set(OM_FIRST_ROUND_TMPDIR /dev/shm)
endif()
function(om_add_gtest name)
  cmake_parse_arguments(T "SEPARATE_SOURCES;FIRST_ROUND_ONLY" "LABEL;TIMEOUT" "SOURCES;LIBS;ENV;PROPERTIES;FIRST_ROUND_TESTS"
                        ${ARGN})
  if(T_FIRST_ROUND_ONLY AND OM_FIRST_ROUND_TMPDIR)
    list(APPEND T_ENV TMPDIR=${OM_FIRST_ROUND_TMPDIR})
  endif()
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # The sanitizer round never runs first-round-only tests: such a program is
  # left out of a sanitized build's default target and registers no tests
  # there (it still builds when asked for by name).
  set(skip_in_round FALSE)
  if(T_FIRST_ROUND_ONLY AND OM_SANITIZE)
    set(skip_in_round TRUE)
  endif()
  if(skip_in_round)
    add_executable(${name} EXCLUDE_FROM_ALL ${T_SOURCES})
  else()
    add_executable(${name} ${T_SOURCES})
  endif()
  # Every test program has the helpers all tests share (tests/support).
  target_link_libraries(${name} PRIVATE ${T_LIBS} om::test_support GTest::gmock GTest::gtest_main Threads::Threads)
  om_test_code(${name})
  if(NOT T_SEPARATE_SOURCES)
    om_unity(${name})
  endif()
  om_use_test_pch(${name})
  set(props LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT} ${T_PROPERTIES})
  # Test properties keep only the first item of a list, so the environment
  # is set by running the test through a command that sets it.
  set(emulator ${OM_SANITIZER_RUN})
  if(T_ENV)
    list(APPEND emulator ${CMAKE_COMMAND} -E env ${T_ENV})
  endif()
  if(emulator)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${emulator}")
  endif()
  if(skip_in_round)
    return()
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    PROPERTIES ${props})
  if(T_FIRST_ROUND_ONLY)
    set(T_FIRST_ROUND_TESTS ".")  # every test
  endif()
  if(T_FIRST_ROUND_TESTS)
    # The discovered tests get their second label when ctest reads them (a
    # list value does not pass through the discovery's properties).
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_first_round.cmake)
    set(content "foreach(t IN LISTS ${name}_TESTS)\n")
    foreach(re IN LISTS T_FIRST_ROUND_TESTS)
      string(APPEND content
        "  if(t MATCHES \"${re}\")\n"
        "    set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${T_LABEL};first-round\")\n"
        "  endif()\n")
    endforeach()
    string(APPEND content "endforeach()\n")
    file(WRITE ${script} "${content}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  endif()
endfunction()

# om_use_test_pch(<target>)
# Compiles the target with the precompiled GoogleTest, GoogleMock and
# nlohmann-json headers that every test shares (OM_PCH): one header is
# precompiled for the test programs and one for the fixture libraries, whose
# code-generation settings differ (-fPIE, -fPIC), and every target reuses it.
function(om_use_test_pch target)
  if(NOT OM_PCH)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(host om_test_pch_program)
  else()
    set(host om_test_pch_library)
  endif()
  if(NOT TARGET ${host})
    set(src ${CMAKE_BINARY_DIR}/om_test_pch/${host}.cpp)
    file(CONFIGURE OUTPUT ${src} CONTENT "int main() { return 0; }\n")
    if(type STREQUAL "EXECUTABLE")
      add_executable(${host} ${src})
    else()
      add_library(${host} OBJECT ${src})
    endif()
    target_link_libraries(${host} PRIVATE GTest::gmock GTest::gtest nlohmann_json::nlohmann_json Threads::Threads)
    om_test_code(${host})
    # With the build's paths (om_stable_build_paths), which must come first.
    target_include_directories(${host} PRIVATE ${CMAKE_BINARY_DIR}/om_build_paths)
    target_precompile_headers(${host} PRIVATE <om_build_paths.h> <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp>)
  endif()
  target_include_directories(${target} PRIVATE ${CMAKE_BINARY_DIR}/om_build_paths)
  target_precompile_headers(${target} REUSE_FROM ${host})
endfunction()

# om_test_code(<target>...)
# The code of tests themselves (test programs, their fixtures and helper
# modules) is compiled with OM_TEST_OPTIMIZE (default -O0) whatever the
# build's own level: the tested libraries and programs keep the build's flags,
# while the test sources, which are mostly GoogleTest, GoogleMock and
# nlohmann-json templates, compile in about half the time (gcc: 16 s against
# 9 s for a typical test source at -O2 and -O0; clang with the sanitizers:
# 16 s against 7 s at -O1 and -O0). An empty OM_TEST_OPTIMIZE keeps the
# build's level for them too.
function(om_test_code)
  if(NOT OM_TEST_OPTIMIZE)
    return()
  endif()
  foreach(t IN LISTS ARGN)
    target_compile_options(${t} PRIVATE ${OM_TEST_OPTIMIZE})
  endforeach()
endfunction()

# om_unity(<target>...)
# Compiles the C++ sources of each target (OM_UNITY) in batches of
# OM_UNITY_BATCH, each batch one generated source that includes them in
# turn: the headers they share (GoogleTest, nlohmann-json, cpp-httplib, the
# project's own) are parsed once a batch instead of once a source. The
# generated source includes each file by a path relative to itself, so the
# objects stay the same in every checkout and the compiler cache shares
# them. The sources of a target so built share one translation unit: names
# at namespace scope in an anonymous namespace or declared static must differ
# from one source to the next; a source whose file-local names repeat
# another's is marked SKIP_UNITY_BUILD_INCLUSION (as for CMake's own unity
# build) and compiled alone. A target with one source is left as it is.
function(om_unity)
  if(NOT OM_UNITY)
    return()
  endif()
  foreach(t IN LISTS ARGN)
    if(NOT TARGET ${t})
      continue()
    endif()
    get_target_property(srcs ${t} SOURCES)
    get_target_property(dir ${t} SOURCE_DIR)
    get_target_property(bin ${t} BINARY_DIR)
    set(files)
    foreach(s IN LISTS srcs)
      if(s MATCHES "\\$<" OR NOT s MATCHES "\\.(cpp|cc|cxx)$")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE abs)
      get_source_file_property(alone ${abs} DIRECTORY ${dir} SKIP_UNITY_BUILD_INCLUSION)
      if(alone)
        continue()
      endif()
      list(APPEND files ${abs})
    endforeach()
    list(LENGTH files n)
    if(n LESS 2)
      continue()
    endif()
    set(batch 0)
    set(i 0)
    set(content "")
    set(done)
    foreach(f IN LISTS files)
      cmake_path(RELATIVE_PATH f BASE_DIRECTORY ${bin}/om_unity OUTPUT_VARIABLE rel)
      string(APPEND content "#include \"${rel}\"\n")
      list(APPEND done ${f})
      math(EXPR i "${i} + 1")
      math(EXPR left "${n} - ${i}")
      math(EXPR in_batch "${i} % ${OM_UNITY_BATCH}")
      if(in_batch EQUAL 0 OR left EQUAL 0)
        set(out ${bin}/om_unity/${t}_${batch}.cpp)
        file(CONFIGURE OUTPUT ${out}
          CONTENT "// Generated by CMake (om_unity): these sources of ${t} in one translation unit.\n${content}")
        target_sources(${t} PRIVATE ${out})
        set(content "")
        math(EXPR batch "${batch} + 1")
      endif()
    endforeach()
    set_source_files_properties(${done} DIRECTORY ${dir} PROPERTIES HEADER_FILE_ONLY ON)
  endforeach()
endfunction()

# om_add_test_fixture(<name> SOURCES ... [LIBS ...])
# A fixture that several test programs share, compiled once as a static
# library (om::<name without the om_ prefix> is its alias); its folder is
# the users' include directory. Like the test programs, it is compiled as
# test code (om_test_code) and in batches (om_unity).
function(om_add_test_fixture name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${F_SOURCES})
  string(REGEX REPLACE "^om_" "" alias ${name})
  add_library(om::${alias} ALIAS ${name})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${F_LIBS} om::test_support GTest::gmock GTest::gtest Threads::Threads)
  om_test_code(${name})
  om_unity(${name})
  om_use_test_pch(${name})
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
    COMMAND ${OM_SANITIZER_RUN} ${CMAKE_SOURCE_DIR}/tests/fuzz/run_fuzzer.sh $<TARGET_FILE:${name}> ${F_CORPUS}
            ${CMAKE_BINARY_DIR}/fuzz/${name} ${OM_FUZZ_SECONDS})
  math(EXPR limit "${OM_FUZZ_SECONDS} + 240")
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT ${limit})
endfunction()

# A program that runs the plug-in's workflows through snaphost on the
# simulated SAN with smis-sim beside it (lifecycle and map tests, the
# lifecycle bench): the smis-sim process helper, the paths of the programs,
# the plug-in and the provider's fixtures, and their builds beforehand.
function(om_use_snaphost_with_smis_sim target)
  om_smis_sim_process_library()
  target_link_libraries(${target} PRIVATE om::smis_sim_process)
  target_compile_definitions(${target} PRIVATE
    SNAPHOST_BIN="$<TARGET_FILE:snaphost>"
    SYMSIM_BIN="$<TARGET_FILE:symsim>"
    SMIS_SIM_BIN="$<TARGET_FILE:smis-sim>"
    SMIS_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/sim/smis/fixtures"
    OMSO_PLUGIN="$<TARGET_FILE:omso_symm>")
  add_dependencies(${target} snaphost symsim smis-sim omso_symm om_symapi_sim)
endfunction()

# om_smis_sim_process_library()
# The smis-sim process helper (SmisSimProcess.h: smis-sim started as a
# process of its own on a simulated SAN state, and its control port), a
# static library compiled once for the tests and the bench that use it;
# whichever of them is configured first defines it.
function(om_smis_sim_process_library)
  if(TARGET om_smis_sim_process)
    return()
  endif()
  set(presentation ${CMAKE_SOURCE_DIR}/tests/component/symapi/presentation)
  add_library(om_smis_sim_process STATIC ${presentation}/SmisSimProcess.cpp)
  add_library(om::smis_sim_process ALIAS om_smis_sim_process)
  target_include_directories(om_smis_sim_process PUBLIC ${presentation})
  target_link_libraries(om_smis_sim_process PUBLIC om::host nlohmann_json::nlohmann_json)
  target_compile_definitions(om_smis_sim_process PRIVATE
    SMIS_SIM_BIN="$<TARGET_FILE:smis-sim>"
    SMIS_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/sim/smis/fixtures")
  add_dependencies(om_smis_sim_process smis-sim)
  om_test_code(om_smis_sim_process)
endfunction()

# om_stable_build_paths()
# Tests and benches compile paths of the checkout and the build in
# (NAME="<path>" definitions: programs, fixtures, the shared test data). Such
# a definition makes every object that carries it differ from one checkout to
# the next, so the compiler cache could never hand it to another checkout.
# Called once all targets exist, this rewrites each of them under tests/ and
# bench/ (and those the simulated library's test helpers pass on) to
# NAME=om_build_path_NAME, a constant of one small library compiled per
# build, om_build_paths. The constants are declared in om_build_paths.h,
# which every source of those targets sees first (through the precompiled
# header, or -include).
function(om_stable_build_paths)
  set(dirs ${CMAKE_SOURCE_DIR})
  set(targets)
  while(dirs)
    list(POP_FRONT dirs d)
    get_property(sub DIRECTORY ${d} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${sub})
    if(d MATCHES "^${CMAKE_SOURCE_DIR}/(tests|bench)(/|$)")
      get_property(t DIRECTORY ${d} PROPERTY BUILDSYSTEM_TARGETS)
      list(APPEND targets ${t})
    endif()
  endwhile()
  if(TARGET om_symsim_testing)
    list(APPEND targets om_symsim_testing)
  endif()
  # First the names and their values; a name given two values is left alone.
  set(names)
  set(clashes)
  foreach(t IN LISTS targets)
    foreach(prop COMPILE_DEFINITIONS INTERFACE_COMPILE_DEFINITIONS)
      get_target_property(defs ${t} ${prop})
      foreach(def IN LISTS defs)
        if(def MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=\"(/.*|\\$<TARGET_FILE:.*)\"$")
          set(n ${CMAKE_MATCH_1})
          set(v "${CMAKE_MATCH_2}")
          if(NOT DEFINED _om_path_${n})
            set(_om_path_${n} "${v}")
            list(APPEND names ${n})
          elseif(NOT _om_path_${n} STREQUAL v)
            list(APPEND clashes ${n})
          endif()
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(clashes)
    list(REMOVE_ITEM names ${clashes})
  endif()
  list(SORT names)
  set(out ${CMAKE_BINARY_DIR}/om_build_paths)
  set(decl "// Generated by CMake: paths of this build (om_stable_build_paths).\n#pragma once\n#ifdef __cplusplus\n")
  set(defn "// Generated by CMake: paths of this build (om_stable_build_paths).\n#include \"om_build_paths.h\"\n")
  foreach(n IN LISTS names)
    string(APPEND decl "extern \"C\" const char* const om_build_path_${n};\n")
    string(APPEND defn "extern \"C\" const char* const om_build_path_${n} = \"${_om_path_${n}}\";\n")
  endforeach()
  string(APPEND decl "#endif\n")
  file(CONFIGURE OUTPUT ${out}/om_build_paths.h CONTENT "${decl}")
  if(NOT names)
    return()
  endif()
  file(GENERATE OUTPUT ${out}/om_build_paths.cpp CONTENT "${defn}")
  add_library(om_build_paths STATIC ${out}/om_build_paths.cpp)
  target_include_directories(om_build_paths PUBLIC ${out})
  # Sources without the precompiled header include the declarations first.
  target_compile_options(om_build_paths INTERFACE
    "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:PRECOMPILE_HEADERS_REUSE_FROM>>>:SHELL:-include ${out}/om_build_paths.h>")
  # Then the rewrite.
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    foreach(prop COMPILE_DEFINITIONS INTERFACE_COMPILE_DEFINITIONS)
      get_target_property(defs ${t} ${prop})
      if(NOT defs)
        continue()
      endif()
      set(changed FALSE)
      set(new)
      foreach(def IN LISTS defs)
        if(def MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=\"" AND CMAKE_MATCH_1 IN_LIST names)
          set(def "${CMAKE_MATCH_1}=om_build_path_${CMAKE_MATCH_1}")
          set(changed TRUE)
        endif()
        list(APPEND new "${def}")
      endforeach()
      if(changed)
        set_property(TARGET ${t} PROPERTY ${prop} "${new}")
        if(prop STREQUAL "INTERFACE_COMPILE_DEFINITIONS")
          target_link_libraries(${t} INTERFACE om_build_paths)
        else()
          target_link_libraries(${t} PRIVATE om_build_paths)
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()

# kv_add_gtest(NAME name SOURCES ... LIBS ... [LABELS ...] [PREFIX prefix]
#              [ALONE file...])
# One test executable; each GoogleTest case becomes one CTest test, its name
# led by PREFIX when given (so `ctest -R prefix` picks the module's tests).
# ALONE names source files compiled on their own rather than batched with
# the others (their file-local helpers share names with another file's).
function(kv_add_gtest)
  cmake_parse_arguments(T "" "NAME;PREFIX" "SOURCES;LIBS;LABELS;ALONE" ${ARGN})
  if(NOT KV_BUILD_TESTS)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  if(T_ALONE)
    set_source_files_properties(${T_ALONE} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  set(props "")
  if(T_LABELS)
    set(props PROPERTIES LABELS "${T_LABELS}")
  endif()
  set(prefix "")
  if(T_PREFIX)
    set(prefix TEST_PREFIX "${T_PREFIX}")
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 ${prefix} ${props})
endfunction()

# --- Build cost ---------------------------------------------------------
# Test programs, test doubles, test helpers and the screenshot tools are
# compiled for a short build rather than for speed or a debugger: less
# optimisation and line tables only, linked with gold. What they test (the
# product libraries) and the benchmarks keep the build type's flags.
set(KV_TEST_COMPILE_OPTIONS "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-O1>;-g1"
    CACHE STRING "Compile options of test programs, test doubles, test helpers and tools")
set(KV_TEST_LINK_OPTIONS "-fuse-ld=gold"
    CACHE STRING "Link options of test programs, test helpers and tools")
# Test programs are not position independent: a position-independent one
# has the loader patch every pointer in its data at each start (1.4 million
# under the sanitizers, half a CPU second for each of the hundreds of test
# processes ctest starts).
set(KV_TEST_EXE_LINK_OPTIONS "-no-pie"
    CACHE STRING "Link options of test programs and tools")
# Test programs compile their files in batches (one unit per batch): the
# headers they share (GoogleTest, Qt, the interface expansions) are parsed
# once per batch instead of once per file. 0 turns batching off. A target
# opts out with the target property KV_NO_UNITY, a file with the source
# property SKIP_UNITY_BUILD_INCLUSION.
set(KV_TEST_UNITY_BATCH 8
    CACHE STRING "Files per compiled unit in test programs (0: one unit per file)")

# The product's libraries batch their files only when asked (the test
# command's sanitizer build does: there they are only tested).
set(KV_PRODUCT_UNITY_BATCH 0
    CACHE STRING "Files per compiled unit in the product's libraries (0: one unit per file)")

function(_kv_unity t batch)
  get_target_property(no_unity ${t} KV_NO_UNITY)
  if(batch GREATER 0 AND NOT no_unity)
    set_target_properties(${t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
    # A batched file is no longer the main file: g++ would warn about every
    # test whose fixture sits in an anonymous namespace.
    target_compile_options(${t} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

function(_kv_targets_in dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _kv_targets_in(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Called once at the end of the top-level list, when every target exists:
# every executable but the program itself and the benchmarks, and the test
# doubles (*_testing, *_stub_*), take the options above.
function(kv_finalize_targets)
  _kv_targets_in(${PROJECT_SOURCE_DIR} targets)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    get_target_property(dir ${t} SOURCE_DIR)
    if(dir MATCHES "/bench$" OR t STREQUAL "tessarin")
      continue()
    endif()
    if(type STREQUAL "EXECUTABLE" OR (type MATCHES "^(STATIC|SHARED|OBJECT)_LIBRARY$" AND t MATCHES "_testing$|_stub_"))
      target_compile_options(${t} PRIVATE ${KV_TEST_COMPILE_OPTIONS})
      _kv_unity(${t} ${KV_TEST_UNITY_BATCH})
      if(NOT type MATCHES "STATIC|OBJECT")
        target_link_options(${t} PRIVATE ${KV_TEST_LINK_OPTIONS})
      endif()
      if(type STREQUAL "EXECUTABLE")
        target_link_options(${t} PRIVATE ${KV_TEST_EXE_LINK_OPTIONS})
      endif()
    elseif(type MATCHES "^(STATIC|OBJECT)_LIBRARY$")
      _kv_unity(${t} ${KV_PRODUCT_UNITY_BATCH})
    endif()
  endforeach()
endfunction()

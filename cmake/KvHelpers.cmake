# kv_add_gtest(NAME name SOURCES ... LIBS ... [LABELS ...] [PREFIX prefix])
# One test executable; each GoogleTest case becomes one CTest test, its name
# led by PREFIX when given (so `ctest -R prefix` picks the module's tests).
function(kv_add_gtest)
  cmake_parse_arguments(T "" "NAME;PREFIX" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT KV_BUILD_TESTS)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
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
      if(NOT type MATCHES "STATIC|OBJECT")
        target_link_options(${t} PRIVATE ${KV_TEST_LINK_OPTIONS})
      endif()
    endif()
  endforeach()
endfunction()

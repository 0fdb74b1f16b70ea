# Shared build rules: warnings, sanitizers, tests and fuzz targets.

add_library(zy_warnings INTERFACE)
target_compile_options(zy_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wno-unused-parameter
  # g++ 12 reports class-specific operator delete as mismatched with the global new.
  $<$<CXX_COMPILER_ID:GNU>:-Wno-mismatched-new-delete>
  $<$<BOOL:${ZY_WARNINGS_AS_ERRORS}>:-Werror>)

# Every test executable carries the debug information of the libraries it
# links; compressed, the build tree takes about a third of the disk.
include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,--compress-debug-sections=zlib" ZY_LINKER_COMPRESSES_DEBUG)
if(ZY_LINKER_COMPRESSES_DEBUG)
  add_link_options(-Wl,--compress-debug-sections=zlib)
endif()

if(ZY_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(ZY_SANITIZE_THREAD)
  if(ZY_SANITIZE)
    message(FATAL_ERROR "ZY_SANITIZE_THREAD cannot be combined with ZY_SANITIZE")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  # Every executable starts its child processes as forks the sanitizer can
  # follow, and shows it the timed locks it does not intercept (see the
  # sources); only an executable can stand before its interceptors.
  add_library(zy_tsan_vfork_clone OBJECT ${CMAKE_CURRENT_LIST_DIR}/../tools/sanitizer/tsan_vfork_clone.c
                                         ${CMAKE_CURRENT_LIST_DIR}/../tools/sanitizer/tsan_clock_locks.c)
  link_libraries("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:zy_tsan_vfork_clone>")
endif()

# The sanitizer builds run our code several times slower (the thread
# sanitizer 5 to 15 times): every test's time limit is scaled here, once, so a
# test names the bound it needs in the plain build.
set(ZY_TEST_TIMEOUT_SCALE 1)
if(ZY_SANITIZE)
  set(ZY_TEST_TIMEOUT_SCALE 3)
elseif(ZY_SANITIZE_THREAD)
  set(ZY_TEST_TIMEOUT_SCALE 4)
endif()

# zy_test_timeout(<out-var> <seconds>): the time limit for a test that takes
# <seconds> in the plain build.
function(zy_test_timeout out seconds)
  math(EXPR scaled "${seconds} * ${ZY_TEST_TIMEOUT_SCALE}")
  set(${out} ${scaled} PARENT_SCOPE)
endfunction()

# Fuzzing: all our code carries the coverage counters and the sanitizer
# checks, so the parsers under test guide the fuzzer and fail loudly; only the
# fuzz binaries link libFuzzer's main (zy_add_fuzz_target).
if(ZY_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ZY_FUZZ needs clang (libFuzzer)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # The fuzz preset builds the fuzz binaries only.
  add_custom_target(zy_fuzz_targets)
endif()

# zy_add_test(NAME <name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>]
#             [GUI] [NOQT] [TIMEOUT <s>] [RESOURCE_LOCK <resource>] [PROCESSORS <n>])
# One GoogleTest executable registered with CTest test by test. Its main()
# creates a QApplication first (NOQT: plain gtest main). GUI tests run on the X
# display the test command provides; others on Qt's offscreen platform.
# RESOURCE_LOCK: every test of the executable holds that lock, so none of them
# runs at the same time as another test holding it (something the tests share
# that only one may use at a time, such as the display's notification area).
# PROCESSORS: how many of ctest's -j slots each test takes (a test that runs a
# whole program with software OpenGL), so a parallel run does not overload.
function(zy_add_test)
  if(NOT ZY_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "GUI;NOQT" "NAME;TIMEOUT;RESOURCE_LOCK;PROCESSORS" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock zy_warnings Threads::Threads)
  if(T_NOQT)
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main)
    # the header-only test helpers (zytest/), which zy_test_main gives the others
    target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tools/testing/include)
  else()
    target_link_libraries(${T_NAME} PRIVATE zy_test_main)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  zy_test_timeout(T_TIMEOUT ${T_TIMEOUT})
  # The test's environment is set by a static initialiser compiled into it
  # (ctest's ENVIRONMENT does not survive gtest_discover_tests as a list), so
  # a test binary run by hand behaves the same.
  set(qpa "")
  if(NOT T_GUI)
    set(qpa "setenv(\"QT_QPA_PLATFORM\", \"offscreen\", 0);")
  endif()
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_env.cpp CONTENT
"#include <cstdlib>
namespace {
struct ZyTestEnv {
    ZyTestEnv() {
        setenv(\"ZY_TEST_SOURCE_DIR\", \"${CMAKE_CURRENT_SOURCE_DIR}\", 0);
        setenv(\"ZY_BIN_DIR\", \"${CMAKE_BINARY_DIR}/bin\", 0);
        setenv(\"ZY_TEST_TIMEOUT_SCALE\", \"${ZY_TEST_TIMEOUT_SCALE}\", 0);
        setenv(\"ZY_TEST_LIB_DIR\", \"${ZY_TEST_LIB_DIR}\", 0);
        ${qpa}
    }
} zyTestEnv;
}
")
  target_sources(${T_NAME} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_env.cpp)
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  set(lock "")
  if(T_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  if(T_PROCESSORS)
    list(APPEND lock PROCESSORS ${T_PROCESSORS})
  endif()
  if(ZY_FUZZ)
    return() # the fuzz build runs its corpus replays only (zy_add_fuzz_target)
  endif()
  zy_test_timeout(discovery_timeout 60)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT ${discovery_timeout}
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}" ${lock})
endfunction()

# zy_add_fuzz_target(NAME <name> SOURCES <files...> LIBS <targets...> [CORPUS <dir>])
# The sources define LLVMFuzzerTestOneInput. With ZY_FUZZ (clang) it becomes a
# libFuzzer binary; otherwise it is linked with a deterministic driver that
# replays the corpus and a bounded number of mutations, and runs as a test.
function(zy_add_fuzz_target)
  cmake_parse_arguments(F "" "NAME;CORPUS;RUNS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_RUNS)
    set(F_RUNS 20000)
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS} zy_warnings)
  if(ZY_FUZZ)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    add_dependencies(zy_fuzz_targets ${F_NAME})
    if(ZY_BUILD_TESTS)
      # Each input of the seed corpus once (without one: the empty input),
      # under the sanitizers; no new fuzzing.
      add_test(NAME ${F_NAME}.corpus COMMAND ${F_NAME} -runs=0 -rss_limit_mb=2048 ${F_CORPUS})
      zy_test_timeout(timeout 300)
      set_tests_properties(${F_NAME}.corpus PROPERTIES TIMEOUT ${timeout} LABELS fuzz)
    endif()
  else()
    target_link_libraries(${F_NAME} PRIVATE zy_fuzz_driver)
    if(ZY_BUILD_TESTS)
      add_test(NAME ${F_NAME}.replay COMMAND ${F_NAME} -runs=${F_RUNS} ${F_CORPUS})
      zy_test_timeout(timeout 300)
      set_tests_properties(${F_NAME}.replay PROPERTIES TIMEOUT ${timeout} LABELS fuzz)
    endif()
  endif()
endfunction()

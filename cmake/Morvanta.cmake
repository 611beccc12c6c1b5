# Helpers shared by the folders.

# The bundle is assembled in place in the build tree; every folder puts its part of it here.
set(MORVANTA_BUNDLE_NAME MorvantaCorvelaneMonitor.ofx.bundle)
set(MORVANTA_BUNDLE_DIR ${CMAKE_BINARY_DIR}/${MORVANTA_BUNDLE_NAME})
set(MORVANTA_BUNDLE_RESOURCES ${MORVANTA_BUNDLE_DIR}/Contents/Resources)
file(MAKE_DIRECTORY ${MORVANTA_BUNDLE_RESOURCES})

# Folder every test points MORVANTA_USER_ROOT, log files and temporary files into.
set(MORVANTA_TEST_SCRATCH ${CMAKE_BINARY_DIR}/test-scratch)
file(MAKE_DIRECTORY ${MORVANTA_TEST_SCRATCH})

# morvanta_add_gtest(<target> SOURCES ... [LIBS ...] [ENV K=V ...] [LABELS ...])
# Builds a GoogleTest program and registers each of its tests with CTest. ENV entries are
# set for every test of the program; tests that need another process configuration
# (a CPU device setting, say) get a program of their own with its own ENV.
function(morvanta_add_gtest target)
  # Tests run on the CPU layer; the GPU bundle has its own check (bundle/).
  if(NOT MORVANTA_BUILD_TESTS OR MORVANTA_GPU_BUNDLE)
    return()
  endif()
  # PARSE_ARGV keeps a ';' inside one ENV value (MORVANTA_CPU_CUDA=devices=2;sm=8,8).
  cmake_parse_arguments(PARSE_ARGV 1 T "" "" "SOURCES;LIBS;ENV;LABELS")
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  set(_env
    "MORVANTA_LOGFILE=${MORVANTA_TEST_SCRATCH}/${target}/morvanta.log"
    "OFX_PLUGIN_LOGFILE=${MORVANTA_TEST_SCRATCH}/${target}/ofx.log"
    "MORVANTA_USER_ROOT=${MORVANTA_TEST_SCRATCH}/${target}/user"
    "MORVANTA_TEST_SCRATCH=${MORVANTA_TEST_SCRATCH}/${target}"
    "MORVANTA_INSTALLATION_PATH=${MORVANTA_BUNDLE_DIR}"
    "${T_ENV}")
  file(MAKE_DIRECTORY ${MORVANTA_TEST_SCRATCH}/${target})
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST)
  # gtest_discover_tests hands list-valued properties on element by element, so only the
  # first variable would arrive: set the environment and labels once the tests are known.
  set(_properties ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
  file(WRITE ${_properties}
    "if(${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES\n"
    "    ENVIRONMENT [==[${_env}]==] LABELS [==[${T_LABELS}]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_properties})
endfunction()

# morvanta_test_on_baseline_module(<target>)
# Registers the tests of a GoogleTest program of morvanta_add_gtest a second time, named
# "baseline.<test>", with the kernel modules' baseline build instead of their x86-64-v3 one, so
# both builds must give what the tests expect.
function(morvanta_test_on_baseline_module target)
  if(NOT TARGET ${target})
    return()
  endif()
  gtest_discover_tests(${target}
    TEST_PREFIX baseline.
    TEST_LIST ${target}_BASELINE_TESTS
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST)
  set(_env
    "MORVANTA_LOGFILE=${MORVANTA_TEST_SCRATCH}/${target}.baseline/morvanta.log"
    "OFX_PLUGIN_LOGFILE=${MORVANTA_TEST_SCRATCH}/${target}.baseline/ofx.log"
    "MORVANTA_USER_ROOT=${MORVANTA_TEST_SCRATCH}/${target}.baseline/user"
    "MORVANTA_TEST_SCRATCH=${MORVANTA_TEST_SCRATCH}/${target}.baseline"
    "MORVANTA_INSTALLATION_PATH=${MORVANTA_BUNDLE_DIR}"
    "MORVANTA_CPU_MODULE=baseline")
  file(MAKE_DIRECTORY ${MORVANTA_TEST_SCRATCH}/${target}.baseline)
  set(_properties ${CMAKE_CURRENT_BINARY_DIR}/${target}_baseline_properties.cmake)
  file(WRITE ${_properties}
    "if(${target}_BASELINE_TESTS)\n"
    "  set_tests_properties(\${${target}_BASELINE_TESTS} PROPERTIES\n"
    "    ENVIRONMENT [==[${_env}]==] LABELS baseline)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_properties})
endfunction()

# morvanta_add_benchmark(<target> SOURCES ... [LIBS ...])
function(morvanta_add_benchmark target)
  if(NOT MORVANTA_BUILD_BENCH OR MORVANTA_GPU_BUNDLE)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${B_SOURCES})
  target_link_libraries(${target} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  # The bundle this build assembles: benchmarks load its kernel module unless told otherwise.
  target_compile_definitions(${target} PRIVATE MORVANTA_BUNDLE="${MORVANTA_BUNDLE_DIR}")
endfunction()

# morvanta_build_tool(<target>)
# A program run during the build (a generator): built without the sanitizers, whose reports on
# the image codec libraries it links would stop the build.
function(morvanta_build_tool target)
  foreach(_property COMPILE_OPTIONS LINK_OPTIONS)
    get_target_property(_options ${target} ${_property})
    if(_options)
      list(FILTER _options EXCLUDE REGEX "sanitize")
      set_target_properties(${target} PROPERTIES ${_property} "${_options}")
    endif()
  endforeach()
endfunction()

# morvanta_write_if_changed(<file> <text>)
# Writes a generated file only when its text changes, so that what depends on it is not
# rebuilt at every configure.
function(morvanta_write_if_changed file text)
  set(_old "")
  if(EXISTS ${file})
    file(READ ${file} _old)
  endif()
  if(NOT _old STREQUAL text)
    file(WRITE ${file} "${text}")
  endif()
endfunction()

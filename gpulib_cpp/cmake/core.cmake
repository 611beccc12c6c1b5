# The core of the GPU library: devices, contexts and command queues, the CUDA module and
# kernel launch, the command encoder, Command/Function/Kernel, textures, buffers, the small
# math types and the stream-space record.
#
# Adding sources from the other parts of the library:
#     morvanta_gpu_sources(<source> ...)
# adds them to `morvanta_gpu` and, when the toolkit check is built (MORVANTA_WITH_NVCC), to
# `morvanta_gpu_toolkit_check` as well: the same sources compiled against the CUDA toolkit's
# own headers and linked (never run) against its runtime and driver stub. Relative paths are
# taken from gpulib_cpp/. Call it from cmake/<part>.cmake, which gpulib_cpp/CMakeLists.txt
# includes after this file. Libraries a part links to `morvanta_gpu` reach the toolkit check by
# themselves (all but `morvanta::cuda`); a library that brings the CPU layer's headers along
# must not be linked there (the check then fails to compile, on purpose).

set(MORVANTA_GPU_DIR ${CMAKE_CURRENT_LIST_DIR}/..)

set(MORVANTA_GPU_CORE_SOURCES
  src/Command.cpp
  src/CommandEncoder.cpp
  src/ContextDrop.cpp
  src/Installation.cpp
  src/TextureDesc.cpp
  src/platforms/cuda/Check.cpp
  src/platforms/cuda/CommandEncoder.cpp
  src/platforms/cuda/Context.cpp
  src/platforms/cuda/DeviceCache.cpp
  src/platforms/cuda/Function.cpp
  src/platforms/cuda/Memory.cpp
  src/platforms/cuda/QueueReleases.cpp
  src/platforms/cuda/Texture.cpp
  src/platforms/cuda/TextureRecords.cpp
)
# What builds without any CUDA headers (all there is until the CPU CUDA layer exists).
set(MORVANTA_GPU_PLAIN_SOURCES
  src/CommandEncoder.cpp
  src/Installation.cpp
  src/TextureDesc.cpp
)

add_library(morvanta_gpu STATIC)
add_library(morvanta::gpu ALIAS morvanta_gpu)
target_include_directories(morvanta_gpu PUBLIC ${MORVANTA_GPU_DIR}/include
                                        PRIVATE ${MORVANTA_GPU_DIR}/src)
target_compile_features(morvanta_gpu PUBLIC cxx_std_20)
target_link_libraries(morvanta_gpu PUBLIC morvanta::common morvanta::armadillo Threads::Threads
                                          ${CMAKE_DL_LIBS} PRIVATE TBB::tbb)
if(TARGET morvanta::cuda)
  target_link_libraries(morvanta_gpu PUBLIC morvanta::cuda)
  set(MORVANTA_GPU_HAS_CUDA ON)
else()
  message(STATUS "gpulib_cpp: no CUDA layer yet; only the device-free sources are built")
  set(MORVANTA_GPU_HAS_CUDA OFF)
endif()

# (The GPU bundle builds the library itself against the toolkit and needs no check.)
if(MORVANTA_WITH_NVCC AND NOT MORVANTA_GPU_BUNDLE)
  set(_toolkit ${MORVANTA_CUDA_TOOLKIT_ROOT})
  add_library(morvanta_gpu_toolkit_check STATIC)
  target_include_directories(morvanta_gpu_toolkit_check SYSTEM BEFORE PRIVATE ${_toolkit}/include)
  target_include_directories(morvanta_gpu_toolkit_check PRIVATE
    ${MORVANTA_GPU_DIR}/include ${MORVANTA_GPU_DIR}/src)
  target_compile_features(morvanta_gpu_toolkit_check PUBLIC cxx_std_20)
  target_link_libraries(morvanta_gpu_toolkit_check PUBLIC
    "$<FILTER:$<TARGET_PROPERTY:morvanta_gpu,LINK_LIBRARIES>,EXCLUDE,^morvanta::cuda$>")
  # Fails to compile when any include folder brings the CPU layer's headers in.
  target_sources(morvanta_gpu_toolkit_check PRIVATE ${MORVANTA_GPU_DIR}/tests/core/ToolkitHeadersCheck.cpp)

  # Every object is pulled in, so every CUDA symbol the library uses must resolve.
  add_executable(morvanta_gpu_toolkit_link ${MORVANTA_GPU_DIR}/tests/core/ToolkitLinkMain.cpp)
  target_include_directories(morvanta_gpu_toolkit_link PRIVATE ${MORVANTA_GPU_DIR}/include)
  target_link_libraries(morvanta_gpu_toolkit_link PRIVATE
    "$<LINK_LIBRARY:WHOLE_ARCHIVE,morvanta_gpu_toolkit_check>"
    ${_toolkit}/lib64/libcudart.so
    ${_toolkit}/lib64/stubs/libcuda.so)
endif()

function(morvanta_gpu_sources)
  set(_abs)
  foreach(_src IN LISTS ARGN)
    if(IS_ABSOLUTE ${_src})
      list(APPEND _abs ${_src})
    else()
      list(APPEND _abs ${MORVANTA_GPU_DIR}/${_src})
    endif()
  endforeach()
  target_sources(morvanta_gpu PRIVATE ${_abs})
  if(TARGET morvanta_gpu_toolkit_check)
    target_sources(morvanta_gpu_toolkit_check PRIVATE ${_abs})
  endif()
endfunction()

if(MORVANTA_GPU_HAS_CUDA)
  morvanta_gpu_sources(${MORVANTA_GPU_CORE_SOURCES})
else()
  target_sources(morvanta_gpu PRIVATE ${MORVANTA_GPU_PLAIN_SOURCES})
  if(TARGET morvanta_gpu_toolkit_check)
    list(TRANSFORM MORVANTA_GPU_CORE_SOURCES PREPEND ${MORVANTA_GPU_DIR}/)
    target_sources(morvanta_gpu_toolkit_check PRIVATE ${MORVANTA_GPU_CORE_SOURCES})
  endif()
endif()

# ---- tests ----

# Tests of the parts that need no device.
morvanta_add_gtest(morvanta_gpu_core_tests
  SOURCES
    ${MORVANTA_GPU_DIR}/tests/core/InstallationTest.cpp
    ${MORVANTA_GPU_DIR}/tests/core/MathTypesTest.cpp
    ${MORVANTA_GPU_DIR}/tests/core/SingletonTest.cpp
    ${MORVANTA_GPU_DIR}/tests/core/StreamSpaceTest.cpp
    ${MORVANTA_GPU_DIR}/tests/core/TextureDescTest.cpp
  LIBS morvanta::gpu)
# A library laid out as a plug-in inside a bundle, for the installation-path test.
if(TARGET morvanta_gpu_core_tests)
  set(_probe_bundle ${CMAKE_CURRENT_BINARY_DIR}/probe/Probe.ofx.bundle)
  add_library(morvanta_gpu_install_probe MODULE ${MORVANTA_GPU_DIR}/tests/core/InstallationProbe.cpp)
  target_link_libraries(morvanta_gpu_install_probe PRIVATE morvanta::gpu)
  set_target_properties(morvanta_gpu_install_probe PROPERTIES
    PREFIX "" OUTPUT_NAME Probe SUFFIX .ofx
    LIBRARY_OUTPUT_DIRECTORY ${_probe_bundle}/Contents/Linux-x86-64)
  add_dependencies(morvanta_gpu_core_tests morvanta_gpu_install_probe)
  target_link_libraries(morvanta_gpu_core_tests PRIVATE ${CMAKE_DL_LIBS})
  target_compile_definitions(morvanta_gpu_core_tests PRIVATE
    MORVANTA_PROBE_BUNDLE="${_probe_bundle}"
    MORVANTA_PROBE_LIBRARY="${_probe_bundle}/Contents/Linux-x86-64/Probe.ofx")
endif()

# Tests on the CPU CUDA layer with the real kernel module:
#     morvanta_gpu_device_test(<target> SOURCES ... [LIBS ...] [ENV K=V ...] [LABELS ...])
# is morvanta_add_gtest plus the library's private include folder (src/) and a dependency on
# the kernel module, so that default.fatbin exists when the tests run. An ENV value may hold
# ';' (MORVANTA_CPU_CUDA=devices=2;sm=8,8). Tests that need another device configuration get
# a program of their own; give its test suites their own names, since CTest keys tests by
# name.
function(morvanta_gpu_device_test target)
  cmake_parse_arguments(PARSE_ARGV 1 D "" "" "SOURCES;LIBS;ENV;LABELS")
  morvanta_add_gtest(${target} SOURCES ${D_SOURCES} LIBS ${D_LIBS} ENV ${D_ENV} LABELS ${D_LABELS})
  morvanta_gpu_device_test_setup(${target})
endfunction()

# The configuration's suite name, MORVANTA_CONFIG_SUITE, keeps the programs built from one
# source apart.
function(morvanta_gpu_device_test_setup target)
  if(TARGET ${target})
    string(REPLACE "morvanta_gpu_device_tests" "GpuDeviceConfig" _suite ${target})
    target_compile_definitions(${target} PRIVATE MORVANTA_CONFIG_SUITE=${_suite})
    target_include_directories(${target} PRIVATE ${MORVANTA_GPU_DIR}/src ${MORVANTA_GPU_DIR}/tests/core)
    if(EXISTS ${CMAKE_SOURCE_DIR}/kernels/CMakeLists.txt)
      add_dependencies(${target} morvanta_kernels)
    endif()
  endif()
endfunction()

if(MORVANTA_GPU_HAS_CUDA)
  # One device with the machine's defaults and a small memory budget, so that a failed
  # allocation is certain.
  morvanta_gpu_device_test(morvanta_gpu_device_tests
    SOURCES
      ${MORVANTA_GPU_DIR}/tests/core/CudaCheckTest.cpp
      ${MORVANTA_GPU_DIR}/tests/core/DeviceCacheTest.cpp
      ${MORVANTA_GPU_DIR}/tests/core/EncoderTest.cpp
      ${MORVANTA_GPU_DIR}/tests/core/FunctionTest.cpp
      ${MORVANTA_GPU_DIR}/tests/core/MemoryTest.cpp
      ${MORVANTA_GPU_DIR}/tests/core/TextureTest.cpp
    LIBS morvanta::gpu
    ENV "MORVANTA_CPU_CUDA=memory_mb=1024")

  # The device-dependent checks under other configurations, one process each.
  morvanta_gpu_device_test(morvanta_gpu_device_tests_two_devices
    SOURCES ${MORVANTA_GPU_DIR}/tests/core/DeviceConfigTest.cpp
    LIBS morvanta::gpu
    ENV "MORVANTA_CPU_CUDA=devices=2;sm=8,8;blocks=8;half=0")
  morvanta_gpu_device_test(morvanta_gpu_device_tests_faster_second
    SOURCES ${MORVANTA_GPU_DIR}/tests/core/DeviceConfigTest.cpp
    LIBS morvanta::gpu
    ENV "MORVANTA_CPU_CUDA=devices=2;sm=4,8")
  morvanta_gpu_device_test(morvanta_gpu_device_tests_no_device
    SOURCES ${MORVANTA_GPU_DIR}/tests/core/DeviceConfigTest.cpp
    LIBS morvanta::gpu
    ENV "MORVANTA_CPU_CUDA=devices=0")
endif()

# ---- benchmarks ----
if(MORVANTA_GPU_HAS_CUDA)
  morvanta_add_benchmark(morvanta_gpu_core_bench
    SOURCES ${MORVANTA_GPU_DIR}/bench/core/CoreBench.cpp
    LIBS morvanta::gpu)
  if(TARGET morvanta_gpu_core_bench)
    target_include_directories(morvanta_gpu_core_bench PRIVATE ${MORVANTA_GPU_DIR}/src)
    target_compile_definitions(morvanta_gpu_core_bench PRIVATE
      MORVANTA_BENCH_BUNDLE_DIR="${MORVANTA_BUNDLE_DIR}")
    if(EXISTS ${CMAKE_SOURCE_DIR}/kernels/CMakeLists.txt)
      add_dependencies(morvanta_gpu_core_bench morvanta_kernels)
    endif()
  endif()
endif()

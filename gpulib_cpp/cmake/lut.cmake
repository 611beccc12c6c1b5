# Colour LUTs, the Cube reader, the compiled-in stream-space tables, stream transforms and the
# camera and film profile LUTs.

set(MORVANTA_LUT_DIR ${CMAKE_CURRENT_LIST_DIR}/..)

morvanta_gpu_sources(
  src/lut/ColourFormulas.cpp
  src/lut/StreamSpaceTables.cpp
  src/lut/CubeParser.cpp
)

# Parts that need no device.
morvanta_add_gtest(morvanta_lut_host_tests
  SOURCES
    ${MORVANTA_LUT_DIR}/tests/lut/StreamSpaceTablesTest.cpp
    ${MORVANTA_LUT_DIR}/tests/lut/CubeParserTest.cpp
  LIBS morvanta::gpu)

# The LUT objects build on the texture input, which decodes images.
if(MORVANTA_GPU_HAS_CUDA AND EXISTS ${MORVANTA_LUT_DIR}/src/TextureInput.cpp)
  morvanta_gpu_sources(
    src/lut/CLut.cpp
    src/lut/CLutCubeInput.cpp
    src/lut/StreamTransform.cpp
    src/lut/ProfileLut.cpp
  )

  morvanta_add_gtest(morvanta_lut_device_tests
    SOURCES
      ${MORVANTA_LUT_DIR}/tests/lut/ClutTest.cpp
      ${MORVANTA_LUT_DIR}/tests/lut/CubeInputTest.cpp
      ${MORVANTA_LUT_DIR}/tests/lut/StreamTransformTest.cpp
    LIBS morvanta::gpu opencv::imgcodecs)
  morvanta_gpu_device_test_setup(morvanta_lut_device_tests)
  if(TARGET morvanta_lut_device_tests)
    # Colour formulas written from their published definitions, for expected values.
    target_include_directories(morvanta_lut_device_tests PRIVATE ${CMAKE_SOURCE_DIR}/framework/tests/reference)
  endif()

  morvanta_add_benchmark(morvanta_lut_bench
    SOURCES ${MORVANTA_LUT_DIR}/bench/StreamTransformBench.cpp
    LIBS morvanta::gpu)
  if(TARGET morvanta_lut_bench)
    target_compile_definitions(morvanta_lut_bench PRIVATE MORVANTA_BENCH_BUNDLE="${MORVANTA_BUNDLE_DIR}")
    if(EXISTS ${CMAKE_SOURCE_DIR}/kernels/CMakeLists.txt)
      add_dependencies(morvanta_lut_bench morvanta_kernels)
    endif()
  endif()
  # The profile tests of the user library use these objects with real packages.
  set_property(GLOBAL PROPERTY MORVANTA_LUT_OBJECTS ON)
endif()

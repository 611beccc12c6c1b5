# Film processing pipeline: random time curves, the state processor, the frame processors
# and the host classes of the pipeline's kernels.
set(_pipe ${CMAKE_CURRENT_LIST_DIR}/..)

# Random engines, time curves and the state processor.
add_library(morvanta_pipeline_animation STATIC
  ${_pipe}/src/processor/RandomSeed.cpp
  ${_pipe}/src/processor/RandomTimeCurve.cpp
  ${_pipe}/src/processor/StateProcessor.cpp
)
add_library(morvanta::pipeline_animation ALIAS morvanta_pipeline_animation)
target_include_directories(morvanta_pipeline_animation PUBLIC ${_pipe}/include)
target_link_libraries(morvanta_pipeline_animation PUBLIC morvanta::framework morvanta::common)

morvanta_add_gtest(morvanta_pipeline_animation_tests
  SOURCES
    ${_pipe}/tests/pipeline/RandomTimeCurveTest.cpp
    ${_pipe}/tests/pipeline/StateProcessorTest.cpp
  LIBS morvanta::pipeline_animation)

# The frame processors and the kernel host classes need the GPU library's image operations,
# its profile LUTs and the kernel module.
get_property(_pipe_lut_objects GLOBAL PROPERTY MORVANTA_LUT_OBJECTS)
if(TARGET morvanta_cuda AND TARGET morvanta_kernels AND EXISTS ${CMAKE_SOURCE_DIR}/gpulib_cpp/src/Filter.cpp
   AND EXISTS ${CMAKE_SOURCE_DIR}/gpulib_cpp/src/overlays AND _pipe_lut_objects)
  # The process-wide camera and film profile LUT caches.
  add_library(morvanta_profile_caches STATIC
    ${_pipe}/src/repositories/ProfileLutCache.cpp
  )
  add_library(morvanta::profile_caches ALIAS morvanta_profile_caches)
  target_include_directories(morvanta_profile_caches PUBLIC ${_pipe}/include)
  target_link_libraries(morvanta_profile_caches PUBLIC morvanta::gpu morvanta::common PRIVATE morvanta::lutpkg)

  add_library(morvanta_pipeline STATIC
    ${_pipe}/src/processor/Film.cpp
    ${_pipe}/src/processor/Base.cpp
    ${_pipe}/src/processor/Post.cpp
    ${_pipe}/src/processor/kernels/InputColorKernels.cpp
    ${_pipe}/src/processor/kernels/CameraProfileKernel.cpp
    ${_pipe}/src/processor/kernels/FilmCompression.cpp
    ${_pipe}/src/processor/kernels/MonitorColorsKernels.cpp
    ${_pipe}/src/processor/kernels/OutputKernels.cpp
    ${_pipe}/src/processor/kernels/FilmDamageKernel.cpp
    ${_pipe}/src/processor/kernels/PatchKernel.cpp
    ${_pipe}/src/processor/kernels/OverscanKernel.cpp
    ${_pipe}/src/processor/kernels/OverscanAssembly.cpp
    ${_pipe}/src/processor/kernels/OverscanOverlays.cpp
    ${_pipe}/src/repositories/OverscansCache.cpp
    ${_pipe}/src/processor/kernels/FastBlur.cpp
    ${_pipe}/src/processor/kernels/CAReductionKernel.cpp
    ${_pipe}/src/processor/kernels/HalationKernel.cpp
    ${_pipe}/src/processor/kernels/FilmBloomKernel.cpp
    ${_pipe}/src/processor/kernels/HalationBloomMixer.cpp
    ${_pipe}/src/processor/kernels/VignetteKernel.cpp
    ${_pipe}/src/processor/kernels/WarpKernel.cpp
    ${_pipe}/src/processor/kernels/FilmProfileKernels.cpp
    ${_pipe}/src/processor/kernels/FilmPrintKernel.cpp
    ${_pipe}/src/processor/kernels/FilmLookKernels.cpp
    ${_pipe}/src/processor/kernels/FilmGrainKernel.cpp
    ${_pipe}/src/processor/kernels/FilmGrainGenerator.cpp
    ${_pipe}/src/processor/kernels/ScanGrainKernel.cpp
  )
  add_library(morvanta::pipeline ALIAS morvanta_pipeline)
  # The patch warp matrix (getPerspectiveTransform).
  target_link_libraries(morvanta_pipeline PRIVATE opencv::imgproc)
  target_link_libraries(morvanta_pipeline PUBLIC morvanta::pipeline_animation morvanta::framework morvanta::gpu
    morvanta::profile_caches)
  target_link_libraries(morvanta_pipeline PRIVATE morvanta::constants_headers opencv::imgproc)

  # The example film and print packages, computed from the film model of ExampleStocks.h.
  add_library(morvanta_example_stocks STATIC ${_pipe}/src/profiles/ExampleStocks.cpp)
  add_library(morvanta::example_stocks ALIAS morvanta_example_stocks)
  target_include_directories(morvanta_example_stocks PUBLIC ${_pipe}/include)
  target_link_libraries(morvanta_example_stocks PUBLIC morvanta::common
    PRIVATE morvanta::lutpkg morvanta_kernels_headers opencv::imgcodecs)

  # Renders a picture through the film-look tools with the example packages.
  add_executable(film-look-render ${_pipe}/tools/FilmLookRender.cpp)
  target_link_libraries(film-look-render PRIVATE morvanta::pipeline morvanta::example_stocks morvanta_kernels_headers
    opencv::imgcodecs)
  set_target_properties(film-look-render PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  add_dependencies(film-look-render morvanta_kernels)
  if(MORVANTA_BUILD_TESTS)
    add_test(NAME FilmLookRender.MissingModuleIsReportedWithStatusOne
      COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:film-look-render>
              -DWORK=${MORVANTA_TEST_SCRATCH}/film-look-render-fails -P ${_pipe}/tests/pipeline/FilmLookRenderFails.cmake)
  endif()

  morvanta_add_gtest(morvanta_pipeline_tests
    SOURCES
      ${_pipe}/tests/pipeline/MonitorColorsTest.cpp
      ${_pipe}/tests/pipeline/OverscanMaskTest.cpp
      ${_pipe}/tests/pipeline/DamageOverscanTest.cpp
      ${_pipe}/tests/pipeline/PipelineKernelsTest.cpp
      ${_pipe}/tests/pipeline/PipelineChainTest.cpp
      ${_pipe}/tests/pipeline/ProfileLutCacheTest.cpp
      ${_pipe}/tests/pipeline/FastBlurTest.cpp
      ${_pipe}/tests/pipeline/OpticalToolsTest.cpp
      ${_pipe}/tests/pipeline/WarpKernelTest.cpp
      ${_pipe}/tests/pipeline/FilmProfileTest.cpp
      ${_pipe}/tests/pipeline/FilmPrintTest.cpp
      ${_pipe}/tests/pipeline/FilmLookKernelsTest.cpp
      ${_pipe}/tests/pipeline/FilmGrainTest.cpp
      ${_pipe}/tests/pipeline/FilmLookChainTest.cpp
      ${_pipe}/tests/pipeline/SettingBoundsTest.cpp
    LIBS morvanta::pipeline morvanta::constants_headers morvanta::cuda morvanta::lutpkg opencv::imgcodecs
      morvanta::example_stocks morvanta_kernels_headers)
  if(TARGET morvanta_pipeline_tests)
    target_include_directories(morvanta_pipeline_tests PRIVATE ${_pipe}/tests/reference)
    add_dependencies(morvanta_pipeline_tests morvanta_kernels)
  endif()
  morvanta_test_on_baseline_module(morvanta_pipeline_tests)

  morvanta_add_benchmark(morvanta_pipeline_bench
    SOURCES ${_pipe}/bench/PipelineBench.cpp
    LIBS morvanta::pipeline TBB::tbb)
  if(TARGET morvanta_pipeline_bench)
    add_dependencies(morvanta_pipeline_bench morvanta_kernels)
  endif()

  morvanta_add_benchmark(morvanta_film_look_bench
    SOURCES ${_pipe}/bench/FilmLookBench.cpp
    LIBS morvanta::pipeline morvanta::example_stocks TBB::tbb)
  if(TARGET morvanta_film_look_bench)
    add_dependencies(morvanta_film_look_bench morvanta_kernels)
  endif()
endif()

# Image operations of the GPU library: kernel math helpers, texture input from encoded images,
# the filter chain, overlays, derived textures, separable convolution, blur and channels.
# Their device code is in kernels/ (resample, blend, geometry, overlay, morphology,
# convolution, channels).

set(MORVANTA_IMAGEOPS_DIR ${CMAKE_CURRENT_LIST_DIR}/..)

morvanta_gpu_sources(
  src/KernelMath.cpp
  src/imageops/ImageDecode.cpp
  src/TextureInput.cpp
  src/Filter.cpp
  src/DerivedTextures.cpp
  src/kernels/PassKernel.cpp
  src/kernels/ResampleKernel.cpp
  src/kernels/BlendKernel.cpp
  src/kernels/MorphKernel.cpp
  src/kernels/Channels.cpp
  src/kernels/UnaryKernel.cpp
  src/kernels/GaussianBlur.cpp
  src/overlays/ImageCache.cpp
  src/overlays/FalsecolorGradientImageCache.cpp
  src/overlays/FalsecolorScaleImageCache.cpp
  src/overlays/OverlayKernel.cpp
)
target_link_libraries(morvanta_gpu PRIVATE OpenEXR::OpenEXR)
target_link_libraries(morvanta_gpu PUBLIC opencv::imgcodecs morvanta_constants_headers
                                          morvanta::resources_falsecolor)

# Tests that need no device.
morvanta_add_gtest(morvanta_imageops_host_tests
  SOURCES
    ${MORVANTA_IMAGEOPS_DIR}/tests/imageops/KernelMathTest.cpp
    ${MORVANTA_IMAGEOPS_DIR}/tests/imageops/ImageDecodeTest.cpp
  LIBS morvanta::gpu opencv::imgcodecs)
if(TARGET morvanta_imageops_host_tests)
  target_include_directories(morvanta_imageops_host_tests PRIVATE ${MORVANTA_IMAGEOPS_DIR}/src)
endif()

# Everything that launches kernels, on the CPU layer's device with the bundle's module.
if(TARGET morvanta::cuda)
  morvanta_add_gtest(morvanta_imageops_tests
    SOURCES
      ${MORVANTA_IMAGEOPS_DIR}/tests/imageops/FilterTest.cpp
      ${MORVANTA_IMAGEOPS_DIR}/tests/imageops/KernelsTest.cpp
      ${MORVANTA_IMAGEOPS_DIR}/tests/imageops/DerivedTexturesTest.cpp
      ${MORVANTA_IMAGEOPS_DIR}/tests/imageops/ChannelsTest.cpp
      ${MORVANTA_IMAGEOPS_DIR}/tests/imageops/BlurTest.cpp
      ${MORVANTA_IMAGEOPS_DIR}/tests/imageops/OverlayTest.cpp
      ${MORVANTA_IMAGEOPS_DIR}/tests/imageops/TextureInputTest.cpp
      ${MORVANTA_IMAGEOPS_DIR}/tests/imageops/InPlaceTest.cpp
      ${MORVANTA_IMAGEOPS_DIR}/tests/imageops/ArgumentsTest.cpp
    LIBS morvanta::gpu morvanta::cuda opencv::imgcodecs)
  if(TARGET morvanta_imageops_tests)
    target_include_directories(morvanta_imageops_tests PRIVATE ${MORVANTA_IMAGEOPS_DIR}/src)
  endif()
  if(COMMAND morvanta_gpu_device_test_setup)
    morvanta_gpu_device_test_setup(morvanta_imageops_tests)  # the kernel module comes first
  endif()

  morvanta_add_benchmark(morvanta_imageops_bench
    SOURCES ${MORVANTA_IMAGEOPS_DIR}/bench/imageops/ImageOpsBench.cpp
    LIBS morvanta::gpu morvanta::cuda TBB::tbb)
endif()

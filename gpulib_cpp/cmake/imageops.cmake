# Image operations of the GPU library: kernel math helpers, texture input from encoded images,
# the filter chain, overlays, derived textures, separable convolution, blur and channels.

set(MORVANTA_IMAGEOPS_DIR ${CMAKE_CURRENT_LIST_DIR}/..)

morvanta_gpu_sources(
  src/KernelMath.cpp
  src/imageops/ImageDecode.cpp
)

foreach(_target morvanta_gpu morvanta_gpu_toolkit_check)
  if(TARGET ${_target})
    target_link_libraries(${_target} PUBLIC opencv::imgcodecs morvanta_constants_headers)
  endif()
endforeach()

# Parts that need no device.
morvanta_add_gtest(morvanta_imageops_host_tests
  SOURCES
    ${MORVANTA_IMAGEOPS_DIR}/tests/imageops/KernelMathTest.cpp
    ${MORVANTA_IMAGEOPS_DIR}/tests/imageops/ImageDecodeTest.cpp
  LIBS morvanta::gpu opencv::imgcodecs)
target_include_directories(morvanta_imageops_host_tests PRIVATE ${MORVANTA_IMAGEOPS_DIR}/src)

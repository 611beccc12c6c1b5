# The core of the GPU library: devices, contexts and command queues, the CUDA module and
# kernel launch, the command encoder, Command/Function/Kernel, textures, buffers, the small
# math types and the stream-space record.
#
# Other parts of the library add their sources with
#     morvanta_gpu_sources(<source> ...)
# which adds them to `morvanta_gpu` and, when the toolkit check is built (MORVANTA_WITH_NVCC),
# also to `morvanta_gpu_toolkit_check`, the same sources compiled against the CUDA toolkit's
# own headers. Relative paths are taken from gpulib_cpp/. Use it from cmake/<part>.cmake,
# which gpulib_cpp/CMakeLists.txt includes after this file.

set(MORVANTA_GPU_DIR ${CMAKE_CURRENT_LIST_DIR}/..)

set(MORVANTA_GPU_CORE_SOURCES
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
                                          ${CMAKE_DL_LIBS})
if(TARGET morvanta::cuda)
  target_link_libraries(morvanta_gpu PUBLIC morvanta::cuda)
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

morvanta_gpu_sources(${MORVANTA_GPU_CORE_SOURCES})

# Tests of the parts that need no device.
morvanta_add_gtest(morvanta_gpu_core_tests
  SOURCES
    ${MORVANTA_GPU_DIR}/tests/core/MathTypesTest.cpp
    ${MORVANTA_GPU_DIR}/tests/core/StreamSpaceTest.cpp
    ${MORVANTA_GPU_DIR}/tests/core/TextureDescTest.cpp
  LIBS morvanta::gpu)

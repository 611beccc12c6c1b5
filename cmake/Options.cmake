# Build options shared by every folder.
option(MORVANTA_BUILD_TESTS "Build the test programs" ON)
option(MORVANTA_BUILD_BENCH "Build the benchmarks" ON)
set(MORVANTA_SANITIZE "" CACHE STRING "Sanitizers to build with: address;undefined or thread")
option(MORVANTA_FUZZ "Build the libFuzzer targets of fuzz/ (needs clang)" OFF)

# Where the CUDA toolkit exists, also compile the GPU library against its headers and
# the kernels with nvcc into a real fatbin (compile and link only: nothing runs on a GPU here).
set(MORVANTA_NVCC "AUTO" CACHE STRING "Build the nvcc fatbin and the toolkit check: AUTO, ON or OFF")

# The GPU bundle (the `cuda` preset): the plug-in built against the toolkit's own headers,
# linked with its runtime and the driver (the stub at link time), and the nvcc fatbin as the
# bundle's default.fatbin. Nothing of it runs without a GPU; only the bundle's check does.
option(MORVANTA_GPU_BUNDLE "Build the GPU bundle against the CUDA toolkit instead of the CPU layer" OFF)
# GPU architectures of the nvcc fatbin: a list of compute capabilities (75;86), or "all" for
# SASS of every architecture the toolkit offers and PTX of the newest, for later devices.
set(MORVANTA_CUDA_ARCHITECTURES "75;86" CACHE STRING "Architectures of the nvcc fatbin, or all")
# The architecture whose PTX rides along with a list (empty: none), so that devices newer than
# the toolkit can still run the module; "all" always carries the newest one's.
set(MORVANTA_CUDA_PTX_ARCHITECTURE "" CACHE STRING "Architecture of the fatbin's PTX with a list of architectures")

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

if(MORVANTA_SANITIZE)
  list(JOIN MORVANTA_SANITIZE "," _san)
  add_compile_options(-fsanitize=${_san} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${_san})
endif()
if(MORVANTA_FUZZ)
  # Coverage for the fuzzers in every library they link; the fuzz targets add the driver.
  # rapidjson's pointer arithmetic on its empty stack is reported for every document: recoverable
  # here, so that fuzz/ubsan.supp can name it and every other report still stops the run.
  add_compile_options(-fsanitize=fuzzer-no-link -fsanitize-recover=pointer-overflow)
endif()

if(MORVANTA_GPU_BUNDLE)
  set(MORVANTA_NVCC ON)
endif()
if(MORVANTA_NVCC STREQUAL "AUTO")
  find_program(MORVANTA_NVCC_EXECUTABLE nvcc HINTS /usr/local/cuda/bin ENV CUDA_PATH PATH_SUFFIXES bin)
  if(MORVANTA_NVCC_EXECUTABLE AND NOT MORVANTA_SANITIZE)
    set(MORVANTA_WITH_NVCC ON)
  else()
    set(MORVANTA_WITH_NVCC OFF)
  endif()
elseif(MORVANTA_NVCC)
  find_program(MORVANTA_NVCC_EXECUTABLE nvcc HINTS /usr/local/cuda/bin ENV CUDA_PATH PATH_SUFFIXES bin REQUIRED)
  set(MORVANTA_WITH_NVCC ON)
else()
  set(MORVANTA_WITH_NVCC OFF)
endif()
if(MORVANTA_WITH_NVCC)
  get_filename_component(_nvcc_bin ${MORVANTA_NVCC_EXECUTABLE} DIRECTORY)
  get_filename_component(MORVANTA_CUDA_TOOLKIT_ROOT ${_nvcc_bin} DIRECTORY)
  message(STATUS "nvcc found: ${MORVANTA_NVCC_EXECUTABLE}; the real fatbin and the toolkit check are built")
  # SASS images of the fatbin, and the architecture whose PTX rides along (none for a list).
  if(MORVANTA_CUDA_ARCHITECTURES STREQUAL "all")
    execute_process(COMMAND ${MORVANTA_NVCC_EXECUTABLE} --list-gpu-code
                    OUTPUT_VARIABLE _codes OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "sm_[0-9]+" _codes "${_codes}")
    set(MORVANTA_CUDA_SASS)
    foreach(_code IN LISTS _codes)
      string(REPLACE "sm_" "" _number ${_code})
      list(APPEND MORVANTA_CUDA_SASS ${_number})
    endforeach()
    list(SORT MORVANTA_CUDA_SASS COMPARE NATURAL)
    list(REMOVE_DUPLICATES MORVANTA_CUDA_SASS)
    list(GET MORVANTA_CUDA_SASS -1 MORVANTA_CUDA_PTX)
  else()
    set(MORVANTA_CUDA_SASS ${MORVANTA_CUDA_ARCHITECTURES})
    set(MORVANTA_CUDA_PTX "${MORVANTA_CUDA_PTX_ARCHITECTURE}")
  endif()
  # The CPU layer limits each kernel's blocks by its register use on sm_75.
  if(NOT "75" IN_LIST MORVANTA_CUDA_SASS)
    list(PREPEND MORVANTA_CUDA_SASS 75)
  endif()
  set(MORVANTA_CUDA_GENCODE)
  foreach(_arch IN LISTS MORVANTA_CUDA_SASS)
    list(APPEND MORVANTA_CUDA_GENCODE -gencode=arch=compute_${_arch},code=sm_${_arch})
  endforeach()
  if(MORVANTA_CUDA_PTX)
    list(APPEND MORVANTA_CUDA_GENCODE -gencode=arch=compute_${MORVANTA_CUDA_PTX},code=compute_${MORVANTA_CUDA_PTX})
  endif()
endif()
if(MORVANTA_GPU_BUNDLE AND MORVANTA_SANITIZE)
  message(FATAL_ERROR "The GPU bundle is built without sanitizers")
endif()

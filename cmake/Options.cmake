# Build options shared by every folder.
option(MORVANTA_BUILD_TESTS "Build the test programs" ON)
option(MORVANTA_BUILD_BENCH "Build the benchmarks" ON)
set(MORVANTA_SANITIZE "" CACHE STRING "Sanitizers to build with: address;undefined or thread")
option(MORVANTA_FUZZ "Build the libFuzzer targets of fuzz/ (needs clang)" OFF)

# Where the CUDA toolkit exists, also compile the GPU library against its headers and
# the kernels with nvcc into a real fatbin (compile and link only: nothing runs on a GPU here).
set(MORVANTA_NVCC "AUTO" CACHE STRING "Build the nvcc fatbin and the toolkit check: AUTO, ON or OFF")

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
endif()

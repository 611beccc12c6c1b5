# Every dependency comes from Debian's packages (scripts/setup installs them).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(TBB REQUIRED)
find_package(tl-expected REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(cereal REQUIRED)
find_package(RapidJSON REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(Armadillo REQUIRED)
find_package(OpenEXR REQUIRED)
find_package(CLI11 REQUIRED)
pkg_check_modules(EXIV2 REQUIRED IMPORTED_TARGET exiv2)
if(MORVANTA_BUILD_TESTS OR MORVANTA_GPU_BUNDLE)  # the GPU bundle has its check
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(MORVANTA_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# Debian splits OpenCV and ships no CMake package for the parts we use: import them by hand.
find_path(OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
foreach(_cv core imgproc imgcodecs)
  find_library(OPENCV_${_cv}_LIBRARY opencv_${_cv} REQUIRED)
  add_library(opencv::${_cv} UNKNOWN IMPORTED)
  set_target_properties(opencv::${_cv} PROPERTIES
    IMPORTED_LOCATION ${OPENCV_${_cv}_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${OPENCV_INCLUDE_DIR})
endforeach()
set_property(TARGET opencv::imgproc APPEND PROPERTY INTERFACE_LINK_LIBRARIES opencv::core)
set_property(TARGET opencv::imgcodecs APPEND PROPERTY INTERFACE_LINK_LIBRARIES opencv::imgproc)

add_library(morvanta_armadillo INTERFACE)
target_include_directories(morvanta_armadillo SYSTEM INTERFACE ${ARMADILLO_INCLUDE_DIRS})
target_link_libraries(morvanta_armadillo INTERFACE ${ARMADILLO_LIBRARIES})
# Header-only use: no BLAS/LAPACK wrapper needed for fixed-size types.
target_compile_definitions(morvanta_armadillo INTERFACE ARMA_DONT_USE_WRAPPER)
add_library(morvanta::armadillo ALIAS morvanta_armadillo)

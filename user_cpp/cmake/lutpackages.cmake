# LUT packages (.clut, .mlut): XMP packets with enciphered base64 LUT images. Needs only common_cpp.
add_library(morvanta_lutpkg STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/src/lut/LutPackage.cpp)
add_library(morvanta::lutpkg ALIAS morvanta_lutpkg)
target_include_directories(morvanta_lutpkg PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_link_libraries(morvanta_lutpkg PUBLIC morvanta::common PRIVATE PkgConfig::EXIV2)

morvanta_add_gtest(morvanta_lutpkg_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/lut/LutPackageTest.cpp
  LIBS morvanta::lutpkg)

# Camera and film profile LUTs of the GPU library loaded from packages written here.
get_property(_lut_objects GLOBAL PROPERTY MORVANTA_LUT_OBJECTS)
if(_lut_objects AND COMMAND morvanta_gpu_device_test_setup)
  morvanta_add_gtest(morvanta_lutpkg_profile_tests
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/lut/ProfileLutTest.cpp
    LIBS morvanta::lutpkg morvanta::gpu opencv::imgcodecs)
  morvanta_gpu_device_test_setup(morvanta_lutpkg_profile_tests)
endif()

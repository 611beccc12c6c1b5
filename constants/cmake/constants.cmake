# Option lists, the Custom preset entry and the class-version table (declared with the state
# types in framework/, so this target builds on the state model).
add_library(morvanta_constants INTERFACE)
add_library(morvanta::constants ALIAS morvanta_constants)
target_link_libraries(morvanta_constants INTERFACE morvanta_constants_headers morvanta::framework)

morvanta_add_gtest(morvanta_constants_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/OptionsTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/ClassVersionsTest.cpp
  LIBS morvanta::constants)

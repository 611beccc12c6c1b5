# The tool-state model and defaults, the repositories and the input stream list.
set(_fw ${CMAKE_CURRENT_SOURCE_DIR})
add_library(morvanta_framework STATIC
  ${_fw}/src/states/Values.cpp
  ${_fw}/src/states/FilmDamage.cpp
  ${_fw}/src/states/Overscan.cpp
  ${_fw}/src/states/Restored.cpp
  ${_fw}/src/State.cpp
  ${_fw}/src/Defaults.cpp
  ${_fw}/src/ColorChecker.cpp
  ${_fw}/src/settings/PrintProfileList.cpp
  ${_fw}/src/repositories/PatchRepository.cpp
  ${_fw}/src/repositories/OverscanRepository.cpp
  ${_fw}/src/repositories/ProfileLists.cpp
  ${_fw}/src/repositories/PatchCache.cpp
  ${_fw}/src/processor/StreamInput.cpp
)
add_library(morvanta::framework ALIAS morvanta_framework)
target_include_directories(morvanta_framework PUBLIC ${_fw}/include)
target_link_libraries(morvanta_framework PUBLIC
  morvanta::gpu morvanta::user morvanta::constants_headers cereal::cereal)
# The compiled-in patch, gate and perforation images.
target_link_libraries(morvanta_framework PUBLIC morvanta::resources_damage)
# One class-version table for every thread of the process.
target_compile_definitions(morvanta_framework PUBLIC CEREAL_THREAD_SAFE=1)

# The shipped preset lists, copied into the bundle.
file(GLOB_RECURSE _fw_profiles CONFIGURE_DEPENDS ${_fw}/profiles/*.json)
set(_fw_profiles_out)
foreach(_src IN LISTS _fw_profiles)
  file(RELATIVE_PATH _rel ${_fw}/profiles ${_src})
  set(_dst ${MORVANTA_BUNDLE_RESOURCES}/profiles/${_rel})
  add_custom_command(OUTPUT ${_dst}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_src} ${_dst}
    DEPENDS ${_src}
    COMMENT "Bundle preset list ${_rel}")
  list(APPEND _fw_profiles_out ${_dst})
endforeach()
add_custom_target(morvanta_framework_profiles ALL DEPENDS ${_fw_profiles_out})
add_dependencies(morvanta_framework morvanta_framework_profiles)

morvanta_add_gtest(morvanta_framework_state_tests
  SOURCES
    ${_fw}/tests/ValuesTest.cpp
    ${_fw}/tests/RecordsJsonTest.cpp
    ${_fw}/tests/StateDocumentTest.cpp
    ${_fw}/tests/DocumentNumbersTest.cpp
    ${_fw}/tests/StateProfilesTest.cpp
    ${_fw}/tests/FilmDamageOverscanTest.cpp
    ${_fw}/tests/DefaultsTest.cpp
    ${_fw}/tests/ColorCheckerTest.cpp
    ${_fw}/tests/RepositoriesTest.cpp
    ${_fw}/tests/StreamInputTest.cpp
  LIBS morvanta::framework SQLite::SQLite3)
if(TARGET morvanta_framework_state_tests)
  target_compile_definitions(morvanta_framework_state_tests PRIVATE
    MORVANTA_FRAMEWORK_TEST_DATA="${_fw}/tests/data"
    MORVANTA_TEST_BUNDLE_DIR="${MORVANTA_BUNDLE_DIR}")
  add_dependencies(morvanta_framework_state_tests morvanta_framework_profiles)
endif()

morvanta_add_benchmark(morvanta_state_bench
  SOURCES ${_fw}/bench/StateBench.cpp
  LIBS morvanta::framework)

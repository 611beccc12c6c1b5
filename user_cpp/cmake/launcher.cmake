# The launcher of the bundle applications: posix_spawn without a shell, waits for the child.
set(_launcher ${CMAKE_CURRENT_SOURCE_DIR})
add_library(morvanta_launcher STATIC
  ${_launcher}/src/platforms/linux/Launcher.cpp
  ${_launcher}/src/platforms/linux/LauncherImpl.cpp
)
add_library(morvanta::launcher ALIAS morvanta_launcher)
target_include_directories(morvanta_launcher PUBLIC ${_launcher}/include)
target_link_libraries(morvanta_launcher PUBLIC morvanta::common)

if(MORVANTA_BUILD_TESTS)
  add_executable(morvanta_launcher_probe ${_launcher}/tests/launcher/LauncherProbe.cpp)
  morvanta_add_gtest(morvanta_launcher_tests
    SOURCES ${_launcher}/tests/launcher/LauncherTest.cpp
    LIBS morvanta::launcher)
  target_compile_definitions(morvanta_launcher_tests PRIVATE
    MORVANTA_LAUNCHER_PROBE="$<TARGET_FILE:morvanta_launcher_probe>")
  add_dependencies(morvanta_launcher_tests morvanta_launcher_probe)
endif()

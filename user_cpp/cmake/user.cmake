# User container, profile records and profile storages.
set(_user ${CMAKE_CURRENT_SOURCE_DIR})
add_library(morvanta_user STATIC
  ${_user}/src/common/ProfileInfo.cpp
  ${_user}/src/common/Database.cpp
  ${_user}/src/film/ProfileStorage.cpp
  ${_user}/src/camera/ProfileStorage.cpp
  ${_user}/src/platforms/linux/User.cpp
)
add_library(morvanta::user ALIAS morvanta_user)
target_include_directories(morvanta_user PUBLIC ${_user}/include)
target_link_libraries(morvanta_user
  PUBLIC morvanta::common nlohmann_json::nlohmann_json
  PRIVATE SQLite::SQLite3)

morvanta_add_gtest(morvanta_user_tests
  SOURCES
    ${_user}/tests/ProfileRecordTest.cpp
    ${_user}/tests/ProfileStorageTest.cpp
    ${_user}/tests/UserTest.cpp
  LIBS morvanta::user SQLite::SQLite3)

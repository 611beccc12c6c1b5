# Colour LUTs, the Cube reader, the compiled-in stream-space tables, stream transforms and the
# camera and film profile LUTs.

set(MORVANTA_LUT_DIR ${CMAKE_CURRENT_LIST_DIR}/..)

morvanta_gpu_sources(
  src/lut/ColourFormulas.cpp
  src/lut/StreamSpaceTables.cpp
  src/lut/CubeParser.cpp
)

# Parts that need no device.
morvanta_add_gtest(morvanta_lut_host_tests
  SOURCES
    ${MORVANTA_LUT_DIR}/tests/lut/StreamSpaceTablesTest.cpp
    ${MORVANTA_LUT_DIR}/tests/lut/CubeParserTest.cpp
  LIBS morvanta::gpu)

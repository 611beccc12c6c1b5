# Film processing pipeline: random time curves, the state processor, the frame processors
# and the host classes of the pipeline's kernels.
set(_pipe ${CMAKE_CURRENT_LIST_DIR}/..)

# Random engines, time curves and the state processor.
add_library(morvanta_pipeline_animation STATIC
  ${_pipe}/src/processor/RandomSeed.cpp
  ${_pipe}/src/processor/RandomTimeCurve.cpp
  ${_pipe}/src/processor/StateProcessor.cpp
)
add_library(morvanta::pipeline_animation ALIAS morvanta_pipeline_animation)
target_include_directories(morvanta_pipeline_animation PUBLIC ${_pipe}/include)
target_link_libraries(morvanta_pipeline_animation PUBLIC morvanta::framework morvanta::common)

morvanta_add_gtest(morvanta_pipeline_animation_tests
  SOURCES
    ${_pipe}/tests/pipeline/RandomTimeCurveTest.cpp
    ${_pipe}/tests/pipeline/StateProcessorTest.cpp
  LIBS morvanta::pipeline_animation)

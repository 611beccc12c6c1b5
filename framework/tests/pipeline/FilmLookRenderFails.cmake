# film-look-render without a kernel module: it must say why and end with status 1, never abort.
# Run with -DTOOL=<film-look-render> -DWORK=<scratch folder>.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/bundle/Contents/Resources")
# A 2x2 picture as a plain-text PPM.
file(WRITE "${WORK}/in.ppm" "P3\n2 2\n255\n128 128 128  200 100 50\n10 20 30  255 255 255\n")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env "MORVANTA_INSTALLATION_PATH=${WORK}/bundle" "MORVANTA_LOGFILE=${WORK}/morvanta.log"
          "OFX_PLUGIN_LOGFILE=${WORK}/ofx.log" "${TOOL}" "${WORK}/in.ppm" "${WORK}/out"
  RESULT_VARIABLE status
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
if(NOT status STREQUAL "1")
  message(FATAL_ERROR "status '${status}', expected 1; standard error:\n${err}")
endif()
if(NOT err MATCHES "film-look-render: [^\n]*default\\.fatbin")
  message(FATAL_ERROR "no error naming the missing module on standard error:\n${err}")
endif()

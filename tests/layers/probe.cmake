cmake_minimum_required(VERSION 3.20)
# Builds the probes PROBES (names, comma-separated) of tests/layers in the
# build folder BUILD: those in ALLOWED must build, every other must fail with
# an error that matches REFUSAL, on a line that also matches AT when given.
string(REPLACE "," ";" PROBES "${PROBES}")
string(REPLACE "," ";" ALLOWED "${ALLOWED}")
foreach(probe ${PROBES})
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target layer_probe_${probe}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(REGEX MATCH "[^\n]*(${REFUSAL})[^\n]*" line "${output}")
  if(probe IN_LIST ALLOWED)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "the allowed probe ${probe} did not build:\n${output}")
    endif()
  elseif(status EQUAL 0)
    message(FATAL_ERROR "${probe} built, and must not")
  elseif(NOT line OR (AT AND NOT output MATCHES "${AT}"))
    message(FATAL_ERROR "${probe} failed, but not as a refusal:\n${output}")
  else()
    message(STATUS "${probe}: ${line}")
  endif()
endforeach()

cmake_minimum_required(VERSION 3.20)
# Builds the channel-mode probes of tests/layers in the build folder BUILD:
# the one that keeps each channel to its mode must build, the others must
# fail on the call in the wrong mode.
foreach(probe channel_modes_kept channel_write_to_input channel_read_from_output)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target layer_probe_${probe}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(probe STREQUAL channel_modes_kept)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "the allowed probe ${probe} did not build:\n${output}")
    endif()
  elseif(status EQUAL 0)
    message(FATAL_ERROR "${probe} built: a channel was used in the wrong mode")
  elseif(NOT output MATCHES "(no matching|cannot convert|no viable)"
         OR NOT output MATCHES "(writeRecordLine|readRecordItems)")
    message(FATAL_ERROR "${probe} failed, but not on its channel call:\n${output}")
  else()
    message(STATUS "${probe}: refused")
  endif()
endforeach()

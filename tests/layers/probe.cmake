# Builds the probes of tests/layers in the build folder BUILD: the one that
# keeps to the layers must build, every other must fail on its include.
foreach(probe store_includes_store store_includes_console ops_includes_shell
        console_includes_descriptors)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target layer_probe_${probe}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(probe STREQUAL store_includes_store)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "the allowed probe did not build:\n${output}")
    endif()
  elseif(status EQUAL 0)
    message(FATAL_ERROR "${probe} built: an include across the layers went through")
  elseif(NOT output MATCHES "No such file|file not found")
    message(FATAL_ERROR "${probe} failed, but not on its include:\n${output}")
  else()
    string(REGEX MATCH "[^\n]*(No such file|file not found)[^\n]*" line "${output}")
    message(STATUS "${probe}: ${line}")
  endif()
endforeach()

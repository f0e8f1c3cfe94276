cmake_minimum_required(VERSION 3.20)
# Builds the probes of tests/layers in the build folder BUILD: those that
# keep to the layers must build, every other must fail on its include.
set(allowed store_includes_store drive_c_includes_rooms_below)
foreach(probe store_includes_store store_includes_console ops_includes_shell
        console_includes_descriptors drive_c_includes_rooms_below keys_includes_terminal
        files_includes_drive_c)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target layer_probe_${probe}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(probe IN_LIST allowed)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "the allowed probe ${probe} did not build:\n${output}")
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

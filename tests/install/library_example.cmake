# cmake -P script of the library page's example: converts a file of the BMP suite and checks that
# the result is an 8-bit run-length-encoded BMP with the same pixels as its source.
function(run_step what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${what} failed (${result}):\n${output}")
    endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(output "${WORK_DIR}/out.bmp")
run_step("the example" "${EXAMPLE}" "${INPUT}" "${output}")

# biBitCount (offset 28) 8 and biCompression (offset 30) BI_RLE8.
file(READ "${output}" fields OFFSET 28 LIMIT 6 HEX)
if(NOT fields STREQUAL "080001000000")
    message(FATAL_ERROR "${output}: bit count and compression are ${fields}, not 8 bits BI_RLE8")
endif()
run_step("decode the source" "${DIBTOOL}" convert "${INPUT}" "${WORK_DIR}/in.ppm")
run_step("decode the result" "${DIBTOOL}" convert "${output}" "${WORK_DIR}/out.ppm")
file(SHA256 "${WORK_DIR}/in.ppm" source_pixels)
file(SHA256 "${WORK_DIR}/out.ppm" result_pixels)
if(NOT source_pixels STREQUAL result_pixels)
    message(FATAL_ERROR "the example's output has other pixels than ${INPUT}")
endif()

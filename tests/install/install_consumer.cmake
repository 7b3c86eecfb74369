# cmake -P script of the install test: install, configure and build the consumer, run it.
function(run_step what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${what} failed (${result}):\n${output}")
    endif()
    message(STATUS "${what}: ok")
endfunction()

set(prefix "${WORK_DIR}/prefix")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

set(config_args)
if(CONFIG)
    set(config_args --config "${CONFIG}")
endif()
run_step("install" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}" ${config_args})

foreach(installed
        ${INCLUDEDIR}/dib/dib.h ${INCLUDEDIR}/platform/platform.h ${BINDIR}/dibtool
        ${LIBDIR}/cmake/orx5721/orx5721Config.cmake ${LIBDIR}/cmake/orx5721/orx5721ConfigVersion.cmake
        ${LIBDIR}/pkgconfig/orx-dib.pc)
    if(NOT EXISTS "${prefix}/${installed}")
        message(FATAL_ERROR "not installed: ${installed}")
    endif()
endforeach()
run_step("installed dibtool" "${prefix}/${BINDIR}/dibtool" --version)

run_step("configure consumer" "${CMAKE_COMMAND}" -S "${CONSUMER_SOURCE}" -B "${WORK_DIR}/build" -G "${GENERATOR}"
    "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${EXE_LINKER_FLAGS}" "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}")
run_step("build consumer" "${CMAKE_COMMAND}" --build "${WORK_DIR}/build" ${config_args})
set(consumer "${WORK_DIR}/build/consumer")
if(CONFIG AND EXISTS "${WORK_DIR}/build/${CONFIG}/consumer")
    set(consumer "${WORK_DIR}/build/${CONFIG}/consumer")  # a multi-configuration generator
endif()
run_step("run consumer" "${consumer}" "${WORK_DIR}/blank.bmp")
run_step("installed dibtool reads the consumer's file" "${prefix}/${BINDIR}/dibtool" info "${WORK_DIR}/blank.bmp")

# The same program built with nothing but the pkg-config file's flags.
if(PKG_CONFIG)
    set(ENV{PKG_CONFIG_PATH} "${prefix}/${LIBDIR}/pkgconfig")
    execute_process(COMMAND "${PKG_CONFIG}" --cflags --libs orx-dib RESULT_VARIABLE result OUTPUT_VARIABLE flags
                    ERROR_VARIABLE error OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "pkg-config orx-dib failed: ${error}")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    separate_arguments(extra UNIX_COMMAND "${CXX_FLAGS} ${EXE_LINKER_FLAGS}")
    run_step("build consumer with pkg-config" "${CXX_COMPILER}" ${extra} "${CONSUMER_SOURCE}/main.cpp" ${flags}
        -o "${WORK_DIR}/consumer_pc")
    run_step("run consumer built with pkg-config" "${WORK_DIR}/consumer_pc" "${WORK_DIR}/blank_pc.bmp")
endif()

# cmake -P script of the install test: install the build into a prefix of its own, check what
# went where, and build and run the example consumer against it.
include("${CMAKE_CURRENT_LIST_DIR}/consumer_steps.cmake")

set(prefix "${WORK_DIR}/prefix")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

set(config_args)
if(CONFIG)
    set(config_args --config "${CONFIG}")
endif()
run_step("install" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}" ${config_args})

expect_installed("${prefix}"
    ${INCLUDEDIR}/dib/dib.h ${INCLUDEDIR}/platform/platform.h ${BINDIR}/dibtool
    ${LIBDIR}/cmake/orx5721/orx5721Config.cmake ${LIBDIR}/cmake/orx5721/orx5721ConfigVersion.cmake
    ${LIBDIR}/pkgconfig/orx-dib.pc)
# The platform's test support is neither installed nor built into the installed core.
foreach(test_support ${INCLUDEDIR}/platform/testing.h ${INCLUDEDIR}/orx5721-test-support)
    if(EXISTS "${prefix}/${test_support}")
        message(FATAL_ERROR "the test support is installed: ${test_support}")
    endif()
endforeach()
execute_process(COMMAND nm -D -C --defined-only "${prefix}/${LIBDIR}/liborx_platform.so"
    RESULT_VARIABLE nm_result OUTPUT_VARIABLE core_symbols)
if(NOT nm_result EQUAL 0)
    message(FATAL_ERROR "nm could not read the installed core")
elseif(core_symbols MATCHES "[^\n]*(platform::testing::|OverrideSetting|AtNextWaitPump|HoldUp)[^\n]*")
    message(FATAL_ERROR "the installed core exports test support: ${CMAKE_MATCH_0}")
endif()
run_step("installed dibtool" "${prefix}/${BINDIR}/dibtool" --version)
expect_no_sdl2("${prefix}/${BINDIR}/dibtool")
# A sanitizer's runtime maps the shared C++ runtime, and dibtool then takes that one too.
if(NOT CXX_FLAGS MATCHES "-fsanitize")
    expect_no_shared_cxx_runtime("${prefix}/${BINDIR}/dibtool")
endif()

build_and_run_consumer("${prefix}" "${WORK_DIR}")

file(READ "${prefix}/${LIBDIR}/pkgconfig/orx-dib.pc" pc_file)
if(pc_file MATCHES "sdl2|SDL2")
    message(FATAL_ERROR "orx-dib.pc asks for SDL2:\n${pc_file}")
endif()

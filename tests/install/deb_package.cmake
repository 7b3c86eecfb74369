# cmake -P script of the package test: cpack makes the Debian package of the build, which is
# unpacked into a scratch root (dpkg -x); its control data, its files and its programs are
# checked, and the example consumer is built against it.
include("${CMAKE_CURRENT_LIST_DIR}/consumer_steps.cmake")

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(config_args)
set(cpack_config_args)
if(CONFIG)
    set(config_args --config "${CONFIG}")
    set(cpack_config_args -C "${CONFIG}")
endif()
run_step("cpack" "${CPACK}" -G DEB -B "${WORK_DIR}/package" --config "${BUILD_DIR}/CPackConfig.cmake" ${cpack_config_args})
file(GLOB deb "${WORK_DIR}/package/*.deb")
list(LENGTH deb count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "cpack made ${count} .deb files: ${deb}")
endif()

execute_process(COMMAND dpkg-deb -f "${deb}" Package Version Depends OUTPUT_VARIABLE control RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT control MATCHES "Package: orx-5721\n" OR NOT control MATCHES "Version: ${VERSION}\n")
    message(FATAL_ERROR "the package's control data:\n${control}")
endif()
# The backend's and the programs' run-time libraries, found by dpkg-shlibdeps.
foreach(dependency libsdl2-2.0-0 libstdc\\+\\+6 libc6)
    if(NOT control MATCHES "Depends:[^\n]*${dependency}")
        message(FATAL_ERROR "the package does not depend on ${dependency}:\n${control}")
    endif()
endforeach()

set(root "${WORK_DIR}/root")
run_step("dpkg -x" dpkg -x "${deb}" "${root}")
set(prefix "${root}/usr")
expect_installed("${prefix}"
    ${BINDIR}/orx_5721 ${BINDIR}/dibtool
    ${LIBDIR}/liborx_dib.so.1 ${LIBDIR}/liborx_platform.so.1 ${LIBDIR}/liborx_platform_sdl2.so.1
    ${INCLUDEDIR}/dib/dib.h ${INCLUDEDIR}/platform/platform.h ${INCLUDEDIR}/orx5721-test-support/platform/testing.h
    ${LIBDIR}/cmake/orx5721/orx5721Config.cmake ${LIBDIR}/pkgconfig/orx-dib.pc
    share/man/man1/orx_5721.1 share/doc/orx-5721/copyright share/doc/orx-5721/CHANGELOG.md)
if(EXISTS "${SOURCE_DIR}/tools/dibtool/dibtool.1")
    expect_installed("${prefix}" share/man/man1/dibtool.1)
endif()

# The programs run from the scratch root, finding the libraries beside them. Neither links the
# SDL2 backend: the core loads it from beside itself when a window is to be opened.
run_step("orx_5721 --version" "${prefix}/${BINDIR}/orx_5721" --version)
run_step("dibtool --version" "${prefix}/${BINDIR}/dibtool" --version)
expect_no_sdl2("${prefix}/${BINDIR}/dibtool")
expect_no_sdl2("${prefix}/${BINDIR}/orx_5721")
# Without a display the backend, loaded from beside the installed core, gives its own reason.
execute_process(COMMAND env -u DISPLAY -u WAYLAND_DISPLAY P16_AUDIO=none "${prefix}/${BINDIR}/orx_5721"
    RESULT_VARIABLE result ERROR_VARIABLE said)
if(NOT result EQUAL 0 OR NOT said MATCHES "sdl2 not available \\(no display")
    message(FATAL_ERROR "the installed program did not load its SDL2 backend (${result}):\n${said}")
endif()

build_and_run_consumer("${prefix}" "${WORK_DIR}")

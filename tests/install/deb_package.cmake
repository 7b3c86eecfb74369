# cmake -P script of the package test: cpack makes the Debian packages of the build, which are
# unpacked into a scratch root (dpkg -x); their control data, their dependencies (a library-only
# install pulls no SDL2 or X11), their files and programs are checked, the example consumers are
# built against them, and lintian, when it is there, finds nothing to warn of.
cmake_minimum_required(VERSION 3.25)  # if(IN_LIST), in script mode too
include("${CMAKE_CURRENT_LIST_DIR}/consumer_steps.cmake")

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(config_args)
set(cpack_config_args)
if(CONFIG)
    set(config_args --config "${CONFIG}")
    set(cpack_config_args -C "${CONFIG}")
endif()
run_step("cpack" "${CPACK}" -G DEB -B "${WORK_DIR}/package" --config "${BUILD_DIR}/CPackConfig.cmake"
    ${cpack_config_args})

set(runtime liborx-dib1)
set(packages ${runtime} liborx-dib-dev orx-dibtool orx-5721)
file(GLOB debs "${WORK_DIR}/package/*.deb")
list(LENGTH debs count)
if(NOT count EQUAL 4)
    message(FATAL_ERROR "cpack made ${count} .deb files, not one for each of ${packages}: ${debs}")
endif()

# The control field `field` of `package`'s .deb, in `out`.
function(control_field package field out)
    file(GLOB deb "${WORK_DIR}/package/${package}_${VERSION}_*.deb")
    if(NOT deb)
        message(FATAL_ERROR "no package ${package} ${VERSION} among the .deb files")
    endif()
    execute_process(COMMAND dpkg-deb -f "${deb}" ${field} OUTPUT_VARIABLE value RESULT_VARIABLE result
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "dpkg-deb -f ${deb} ${field} failed")
    endif()
    set(${out} "${value}" PARENT_SCOPE)
endfunction()

# Fails unless `package` depends on each pattern of ARGN.
function(expect_depends package)
    control_field(${package} Depends depends)
    foreach(dependency IN LISTS ARGN)
        if(NOT depends MATCHES "(^|, )${dependency}")
            message(FATAL_ERROR "${package} does not depend on ${dependency}: ${depends}")
        endif()
    endforeach()
endfunction()

# Fails if `package` depends on any pattern of ARGN.
function(expect_no_depends package)
    control_field(${package} Depends depends)
    foreach(dependency IN LISTS ARGN)
        if(depends MATCHES "(^|, )${dependency}")
            message(FATAL_ERROR "${package} depends on ${dependency}: ${depends}")
        endif()
    endforeach()
endfunction()

# The run-time dependencies found by dpkg-shlibdeps, the codecs that dibtool opens when it needs
# them, and those among the packages. dibtool carries the library, the core and the C++ runtime.
expect_depends(${runtime} "libstdc\\+\\+6" libc6)
expect_depends(liborx-dib-dev "${runtime} \\(= ${VERSION}\\)")
expect_depends(orx-dibtool libc6 libpng16-16 libjpeg libdeflate zlib1g)
expect_no_depends(orx-dibtool "${runtime}")
if(NOT CXX_FLAGS MATCHES "-fsanitize")
    expect_no_depends(orx-dibtool "libstdc\\+\\+6" libgcc-s1)
endif()
control_field(orx-dibtool Suggests suggests)
if(NOT suggests STREQUAL "orx-5721 (= ${VERSION})")
    message(FATAL_ERROR "orx-dibtool suggests ${suggests}, not the backend's package of its own version")
endif()
expect_depends(orx-5721 "${runtime} \\(= ${VERSION}\\)" libsdl2-2.0-0)

# Everything an install of `packages` pulls in, by the Depends and Pre-Depends of the packages
# installed on this machine (the first of each set of alternatives): no display library. A
# dependency that is not installed here is named, and its own dependencies are not followed.
set(display_libraries "^(libsdl2|libx11|libxcb|libxext|libxrandr|libxinerama|libwayland|libasound)")
function(expect_no_display_libraries_pulled)
    set(pending)
    foreach(package IN LISTS ARGN)
        control_field(${package} "Depends" depends)
        list(APPEND pending "${depends}")
    endforeach()
    string(REPLACE "," ";" pending "${pending}")
    set(seen ${ARGN})
    while(pending)
        list(POP_FRONT pending dependency)
        string(REGEX REPLACE "[|].*" "" dependency "${dependency}")
        string(REGEX REPLACE "\\(.*\\)|:any|[ \t\n]" "" dependency "${dependency}")
        if(dependency STREQUAL "" OR dependency IN_LIST seen)
            continue()
        endif()
        list(APPEND seen "${dependency}")
        if(dependency MATCHES "${display_libraries}")
            message(FATAL_ERROR "installing ${ARGN} pulls ${dependency}; it pulls: ${seen}")
        endif()
        if(NOT dependency MATCHES "^liborx-")
            execute_process(COMMAND dpkg-query -W "-f=\${Depends},\${Pre-Depends}" "${dependency}"
                            OUTPUT_VARIABLE more RESULT_VARIABLE result ERROR_QUIET)
            if(result EQUAL 0)
                string(REPLACE "," ";" more "${more}")
                list(APPEND pending ${more})
            else()
                message(STATUS "not installed here, so its dependencies are not followed: ${dependency}")
            endif()
        endif()
    endwhile()
    message(STATUS "installing ${ARGN} pulls: ${seen}")
endfunction()
expect_no_display_libraries_pulled(${runtime} liborx-dib-dev)
expect_no_display_libraries_pulled(orx-dibtool)

set(root "${WORK_DIR}/root")
foreach(deb IN LISTS debs)
    run_step("dpkg -x ${deb}" dpkg -x "${deb}" "${root}")
endforeach()
set(prefix "${root}/usr")
expect_installed("${prefix}"
    ${BINDIR}/orx_5721 ${BINDIR}/dibtool
    ${LIBDIR}/liborx_dib.so.1 ${LIBDIR}/liborx_platform.so.1 ${LIBDIR}/liborx_dib.so ${LIBDIR}/liborx_platform.so
    ${LIBDIR}/orx5721/liborx_platform_sdl2.so.1 ${LIBDIR}/orx5721/liborx_platform_sdl2_in_program.so
    ${INCLUDEDIR}/dib/dib.h ${INCLUDEDIR}/dib/dib_c.h ${INCLUDEDIR}/platform/platform.h
    ${LIBDIR}/cmake/orx5721/orx5721Config.cmake ${LIBDIR}/pkgconfig/orx-dib.pc
    share/man/man1/orx_5721.1.gz share/man/man1/dibtool.1.gz share/bash-completion/completions/dibtool
    share/doc/liborx-dib-dev/library.md)
foreach(package IN LISTS packages)
    expect_installed("${prefix}" share/doc/${package}/copyright share/doc/${package}/changelog.gz)
endforeach()
# The backend is the core's plug-in, not a library for programs to link.
file(GLOB backend_among_libraries "${prefix}/${LIBDIR}/liborx_platform_sdl2*")
if(backend_among_libraries)
    message(FATAL_ERROR "the SDL2 backend lies among the libraries: ${backend_among_libraries}")
endif()

# The programs run from the scratch root, finding the libraries beside them. Neither links the
# SDL2 backend: the core loads it from its own directory when a window is to be opened.
run_step("orx_5721 --version" "${prefix}/${BINDIR}/orx_5721" --version)
run_step("dibtool --version" "${prefix}/${BINDIR}/dibtool" --version)
expect_no_sdl2("${prefix}/${BINDIR}/dibtool")
expect_no_sdl2("${prefix}/${BINDIR}/orx_5721")
# A sanitizer's runtime maps the shared C++ runtime, and dibtool then takes that one too.
if(NOT CXX_FLAGS MATCHES "-fsanitize")
    expect_no_shared_cxx_runtime("${prefix}/${BINDIR}/dibtool")
endif()
# Without a display the backend, loaded from the installed core's directory, gives its own reason;
# so does dibtool show's, loaded from where the package put it for dibtool's own core.
execute_process(COMMAND env -u DISPLAY -u WAYLAND_DISPLAY P16_AUDIO=none "${prefix}/${BINDIR}/orx_5721"
    RESULT_VARIABLE result ERROR_VARIABLE said)
if(NOT result EQUAL 0 OR NOT said MATCHES "sdl2 not available \\(no display")
    message(FATAL_ERROR "the installed program did not load its SDL2 backend (${result}):\n${said}")
endif()
set(shown "${WORK_DIR}/shown.bmp")
run_step("dibtool blank" "${prefix}/${BINDIR}/dibtool" blank "${shown}" --bits 8 --size 4x4)
execute_process(COMMAND env -u DISPLAY -u WAYLAND_DISPLAY "${prefix}/${BINDIR}/dibtool" show "${shown}"
    RESULT_VARIABLE result ERROR_VARIABLE said)
if(NOT said MATCHES "sdl2 not available \\(no display")
    message(FATAL_ERROR "installed dibtool show did not load its SDL2 backend (${result}):\n${said}")
endif()

build_and_run_consumer("${prefix}" "${WORK_DIR}")

# Lintian's errors and warnings fail the test, and so does an informational tag not among these:
#   no-symbols-control-file         the shlibs file (>= this version) names the run-time package;
#                                   a symbols file of C++ names would be kept by hand
#   hardening-no-fortify-functions  the packages take this build's flags; a distribution's build
#   hardening-no-bindnow            adds its own (dpkg-buildflags); the core binds the backend it
#                                   loads lazily, so as not to hold up the first frame
#   binary-has-unneeded-section     CPack strips with plain strip, which keeps .comment
#   spelling-error-in-binary        "dissplay": two of the backend's strings share their bytes
set(justified no-symbols-control-file hardening-no-fortify-functions hardening-no-bindnow
    binary-has-unneeded-section spelling-error-in-binary)
if(LINTIAN)
    execute_process(COMMAND "${LINTIAN}" --display-info --tag-display-limit 0 ${debs}
        OUTPUT_VARIABLE found ERROR_VARIABLE complaints RESULT_VARIABLE result)
    message(STATUS "lintian:\n${found}")
    if(found MATCHES "(^|\n)[EW]: " OR NOT result EQUAL 0)
        message(FATAL_ERROR "lintian found errors or warnings (${result}):\n${found}${complaints}")
    endif()
    string(REGEX MATCHALL "(^|\n)I: [^ ]+ [^ \n]+" informational "${found}")
    foreach(tag IN LISTS informational)
        string(REGEX REPLACE ".* " "" tag "${tag}")
        if(NOT tag IN_LIST justified)
            message(FATAL_ERROR "lintian's informational tag ${tag} has no justification here:\n${found}")
        endif()
    endforeach()
endif()

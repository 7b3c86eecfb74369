# Install rules: the DIB library and the platform core (shared libraries) with
# their public headers, the SDL2 backend library beside the core, the programs with their manual
# pages, a CMake package (orx5721: orx::dib, orx::platform and orx::platform_test_support), a
# pkg-config file (orx-dib), and the Debian package that cpack makes of all of it.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ORX_PACKAGE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/orx5721")
# Test support goes in a directory of its own, so that it stays out of the headers a user's
# program includes by default.
set(ORX_TEST_SUPPORT_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}/orx5721-test-support")

# The installed programs find the libraries installed beside them wherever the prefix lies; the
# DIB library and the backend find the core in their own directory (a C program that calls only
# the DIB library does not name the core itself).
file(RELATIVE_PATH ORX_BIN_TO_LIB "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${CMAKE_INSTALL_LIBDIR}")
set_target_properties(dibtool PROPERTIES INSTALL_RPATH "$ORIGIN/${ORX_BIN_TO_LIB}")
set_target_properties(dib platform_sdl2 PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS dib platform platform_test_support
    EXPORT orx5721Targets
    ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
    LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
)
# The backend is loaded by its file name (or linked by programs of this build), never by a
# program of a user's own: no development link for it.
install(TARGETS platform_sdl2 LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" NAMELINK_SKIP)

install(DIRECTORY "${PROJECT_SOURCE_DIR}/dib/include/" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
install(DIRECTORY "${PROJECT_SOURCE_DIR}/platform/include/" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}"
    PATTERN "testing.h" EXCLUDE
    PATTERN "calls.def" EXCLUDE)
install(FILES "${PROJECT_SOURCE_DIR}/platform/include/platform/testing.h"
              "${PROJECT_SOURCE_DIR}/platform/include/platform/calls.def"
    DESTINATION "${ORX_TEST_SUPPORT_INCLUDEDIR}/platform")

install(TARGETS dibtool RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
if(TARGET orx_5721)
    set_target_properties(orx_5721 PROPERTIES INSTALL_RPATH "$ORIGIN/${ORX_BIN_TO_LIB}")
    install(TARGETS orx_5721 RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
endif()

# The program's manual page; dibtool's page and completion are installed with dibtool.
install(FILES "${PROJECT_SOURCE_DIR}/app/orx_5721.1" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
# The documents go where Debian looks for them: under the package's name, the licence as copyright.
set(ORX_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/orx-5721")
install(FILES "${PROJECT_SOURCE_DIR}/CHANGELOG.md" "${PROJECT_SOURCE_DIR}/docs/library.md" DESTINATION "${ORX_DOC_DIR}")
install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION "${ORX_DOC_DIR}" RENAME copyright)

install(EXPORT orx5721Targets NAMESPACE orx:: DESTINATION "${ORX_PACKAGE_DIR}")

file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/package/orx5721Config.cmake" @ONLY CONTENT [[
# The orx5721 package: orx::dib (packed-DIB utilities: dib/dib.h for C++17 and later, dib/dib_c.h
# for C), orx::platform (the platform layer they run on) and orx::platform_test_support (the
# platform's call record, fault injection and handle counters, for tests).
include("${CMAKE_CURRENT_LIST_DIR}/orx5721Targets.cmake")
]])
write_basic_package_version_file("${PROJECT_BINARY_DIR}/package/orx5721ConfigVersion.cmake"
    VERSION "${PROJECT_VERSION}"
    COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/package/orx5721Config.cmake"
              "${PROJECT_BINARY_DIR}/package/orx5721ConfigVersion.cmake"
    DESTINATION "${ORX_PACKAGE_DIR}")

# The pkg-config file finds the prefix from where it lies, so `cmake --install --prefix` works.
# The language standard is the compiler's business: a consumer gives its own -std (C++17 or
# later, or C11).
file(RELATIVE_PATH ORX_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" ORX_PC_TO_PREFIX "${ORX_PC_TO_PREFIX}")
file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/package/orx-dib.pc" @ONLY CONTENT [[
prefix=${pcfiledir}/@ORX_PC_TO_PREFIX@
libdir=${prefix}/@CMAKE_INSTALL_LIBDIR@
includedir=${prefix}/@CMAKE_INSTALL_INCLUDEDIR@

Name: orx-dib
Description: Packed-DIB utilities and the platform layer they run on (C++17 or later: dib/dib.h; C11: dib/dib_c.h)
Version: @PROJECT_VERSION@
Cflags: -I${includedir}
Libs: -L${libdir} -lorx_dib -lorx_platform
]])
install(FILES "${PROJECT_BINARY_DIR}/package/orx-dib.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")

include(cmake/debian_package.cmake)

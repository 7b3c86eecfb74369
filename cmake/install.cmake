# Install rules, each file in the component of the Debian package that holds it: `runtime` (the
# DIB library and the platform core), `development` (headers, development links, the CMake
# package, the pkg-config file), `dibtool` (the tool, its manual page and completion) and
# `program` (the presentation, its manual page and the SDL2 backend). The platform's test support
# is not installed.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
include(cmake/debian_documents.cmake)

set(ORX_PACKAGE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/orx5721")
# The SDL2 backend is the core's plug-in, in a directory of its own beside the core (where the
# core looks for it), out of the libraries that programs link.
set(ORX_BACKEND_DIR "${CMAKE_INSTALL_LIBDIR}/orx5721")

# The installed program finds the libraries installed beside it wherever the prefix lies; the
# DIB library finds the core in its own directory (a C program that calls only the DIB library
# does not name the core itself), the backend one directory up. dibtool links none of them: it
# carries the library and the core itself.
file(RELATIVE_PATH ORX_BIN_TO_LIB "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${CMAKE_INSTALL_LIBDIR}")
set_target_properties(dib PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(platform_sdl2 PROPERTIES INSTALL_RPATH "$ORIGIN/..")

install(TARGETS dib platform
    EXPORT orx5721Targets
    LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT runtime NAMELINK_COMPONENT development
)
# The backend is loaded by its file name, never linked by a program of a user's own: no
# development link for it.
install(TARGETS platform_sdl2 LIBRARY DESTINATION "${ORX_BACKEND_DIR}" COMPONENT program NAMELINK_SKIP)
# Its form for dibtool's core, in the same package and directory, where dibtool looks for it.
install(TARGETS platform_sdl2_in_program LIBRARY DESTINATION "${ORX_BACKEND_DIR}" COMPONENT program)

install(DIRECTORY "${PROJECT_SOURCE_DIR}/dib/include/" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}"
    COMPONENT development)
install(DIRECTORY "${PROJECT_SOURCE_DIR}/platform/include/" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}"
    COMPONENT development)

install(TARGETS dibtool RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT dibtool)
install(FILES "${PROJECT_SOURCE_DIR}/tools/dibtool/dibtool.bash"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions" RENAME dibtool COMPONENT dibtool)
if(TARGET orx_5721)
    set_target_properties(orx_5721 PROPERTIES INSTALL_RPATH "$ORIGIN/${ORX_BIN_TO_LIB}")
    install(TARGETS orx_5721 RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT program)
endif()

# The manual pages and the Debian changelog go compressed, as Debian keeps them (gzip -9n: no
# name or time in the header, so that a rebuild gives the same bytes); the documents under each
# package's name, with the licence as a machine-readable copyright file.
orx_compressed_document(dibtool_manual "${PROJECT_SOURCE_DIR}/tools/dibtool/dibtool.1" dibtool.1)
orx_compressed_document(program_manual "${PROJECT_SOURCE_DIR}/app/orx_5721.1" orx_5721.1)
install(FILES "${ORX_DOCUMENTS_DIR}/dibtool.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT dibtool)
install(FILES "${ORX_DOCUMENTS_DIR}/orx_5721.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT program)
foreach(component IN ITEMS runtime development dibtool program)
    install(FILES "${ORX_DOCUMENTS_DIR}/copyright" "${ORX_DOCUMENTS_DIR}/changelog.gz"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/${ORX_PACKAGE_NAME_${component}}" COMPONENT ${component})
endforeach()
install(FILES "${PROJECT_SOURCE_DIR}/CHANGELOG.md" "${PROJECT_SOURCE_DIR}/docs/library.md"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/${ORX_PACKAGE_NAME_development}" COMPONENT development)

install(EXPORT orx5721Targets NAMESPACE orx:: DESTINATION "${ORX_PACKAGE_DIR}" COMPONENT development)

file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/package/orx5721Config.cmake" @ONLY CONTENT [[
# The orx5721 package: orx::dib (packed-DIB utilities: dib/dib.h for C++17 and later, dib/dib_c.h
# for C) and orx::platform (the platform layer they run on).
include("${CMAKE_CURRENT_LIST_DIR}/orx5721Targets.cmake")
]])
write_basic_package_version_file("${PROJECT_BINARY_DIR}/package/orx5721ConfigVersion.cmake"
    VERSION "${PROJECT_VERSION}"
    COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/package/orx5721Config.cmake"
              "${PROJECT_BINARY_DIR}/package/orx5721ConfigVersion.cmake"
    DESTINATION "${ORX_PACKAGE_DIR}" COMPONENT development)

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
install(FILES "${PROJECT_BINARY_DIR}/package/orx-dib.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig"
    COMPONENT development)

include(cmake/debian_package.cmake)

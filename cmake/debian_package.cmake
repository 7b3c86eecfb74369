# `cpack -G DEB` in the build directory: four Debian packages, so that a program that only reads
# and writes BMP files pulls no SDL2 and no X11.
#   liborx-dib1     the DIB library and the platform core it runs on
#   liborx-dib-dev  headers, development links, the CMake package and the pkg-config file
#   orx-dibtool     dibtool (with the library and the core inside), its manual page and completion
#   orx-5721        the presentation, its manual page and the SDL2 backend (in both its forms)
# Their run-time dependencies on other packages come from dpkg-shlibdeps over their binaries (and
# for the libraries dibtool opens when it needs them, from the packages that hold them), those
# among themselves from the components' dependencies.
set(CPACK_PACKAGE_NAME "orx-5721")
set(CPACK_PACKAGE_VENDOR "The orx_5721 developers")
set(CPACK_PACKAGE_CONTACT "${ORX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "start-up presentation, BMP tool and packed-DIB library")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_GENERATOR "DEB")
set(CPACK_STRIP_FILES TRUE)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development dibtool program)
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SOURCE "orx-5721")
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps finds this build's own libraries here; the packages that hold them are named by
# the components' dependencies below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${PROJECT_BINARY_DIR}/dib" "${PROJECT_BINARY_DIR}/platform")
# The shlibs file of liborx-dib1: a program built against this version needs this one or later.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_COMPONENT_PROGRAM_DEPENDS runtime)

foreach(component IN ITEMS runtime development dibtool program)
    string(TOUPPER "${component}" COMPONENT)
    set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_NAME "${ORX_PACKAGE_NAME_${component}}")
endforeach()

set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION "libs")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "packed-DIB library and the platform layer it runs on
liborx_dib reads, writes, creates and converts packed device-independent
bitmaps (BMP files) on a platform layer of its own, liborx_platform, which
needs nothing beyond the C++ runtime: no display and no SDL2.")
# The loader's cache learns of the libraries through dpkg's ldconfig trigger.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA "${PROJECT_SOURCE_DIR}/cmake/debian/triggers")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION "libdevel")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "packed-DIB library: development files
The headers of liborx_dib for C++17 and later (dib/dib.h) and for C11
(dib/dib_c.h), the development links, the CMake package orx5721 and the
pkg-config file orx-dib, with the library's guide.")

set(CPACK_DEBIAN_DIBTOOL_PACKAGE_SECTION "graphics")
set(CPACK_COMPONENT_DIBTOOL_DESCRIPTION "command-line tool for BMP files
dibtool inspects, converts and creates BMP files and reads and writes PNG and
netpbm images. Its show command opens a window through the SDL2 backend of
orx-5721, when that is installed.")
# dibtool carries the DIB library and the platform core, so it needs no liborx-dib1; the backend
# that show loads binds to dibtool's own core, so it comes from the same version.
set(CPACK_DEBIAN_DIBTOOL_PACKAGE_SUGGESTS "${ORX_PACKAGE_NAME_program} (= ${PROJECT_VERSION})")
# dibtool opens the codecs' libraries by their sonames when a format needs them instead of linking
# them (tools/dibtool), so dpkg-shlibdeps does not see them: the packages that hold the files this
# build used are named here. A library that no package holds is left to whoever installs it. With
# /usr merged, a package may have registered the file under /lib (zlib1g does): both names are asked.
set(dibtool_codec_packages)
foreach(library IN LISTS ORX_DIBTOOL_CODEC_LIBRARIES)
    file(REAL_PATH "${library}" library_file)
    string(REGEX REPLACE "^/usr/lib/" "/lib/" unmerged_file "${library_file}")
    foreach(candidate IN ITEMS "${library_file}" "${unmerged_file}")
        execute_process(COMMAND dpkg-query -S "${candidate}" OUTPUT_VARIABLE owner RESULT_VARIABLE result
                        ERROR_QUIET)
        if(result EQUAL 0 AND owner MATCHES "^([^:,]+)")
            list(APPEND dibtool_codec_packages "${CMAKE_MATCH_1}")
            break()
        endif()
    endforeach()
endforeach()
list(JOIN dibtool_codec_packages ", " CPACK_DEBIAN_DIBTOOL_PACKAGE_DEPENDS)

set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION "graphics")
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION "start-up presentation
orx_5721 covers the screen with a black backdrop, shows a picture and plays a
sound. The package holds the platform's SDL2 backend for windows, sound and
input, which the platform loads when a program opens a window.")

# CPack writes ldconfig calls into the maintainer scripts of a package that holds libraries;
# Debian leaves that to the trigger above. The step after packing takes the calls out.
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/debian_without_ldconfig_scripts.cmake")
include(CPack)

# `cpack -G DEB` in the build directory: one Debian package with the programs, the libraries,
# the headers, the CMake package, the pkg-config file and the manual pages. Its run-time
# dependencies come from dpkg-shlibdeps over the binaries it holds.
set(CPACK_PACKAGE_NAME "orx-5721")
set(CPACK_PACKAGE_VENDOR "The orx_5721 developers")
set(CPACK_PACKAGE_CONTACT "The orx_5721 developers <orx5721@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "start-up presentation, BMP tool and packed-DIB library")
set(CPACK_PACKAGE_DESCRIPTION "orx_5721 covers the screen with a black backdrop, shows a picture and plays a \
sound. dibtool inspects, converts and shows BMP files. libdib reads, writes, creates and converts \
packed DIBs on a platform layer of its own; its headers, CMake package and pkg-config file are \
included.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_GENERATOR "DEB")
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The package's own libraries satisfy its programs' needs of them.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
include(CPack)

# Install rules: the DIB module and the platform layer as static libraries with their public
# headers, the programs, a CMake package (orx5721, targets orx::dib and orx::platform) and a
# pkg-config file (orx-dib).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ORX_PACKAGE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/orx5721")

# Installed archive names that cannot clash with other libraries in a shared lib directory.
set_target_properties(dib PROPERTIES OUTPUT_NAME orx_dib)

install(TARGETS dib platform
    EXPORT orx5721Targets
    ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}")
install(DIRECTORY "${PROJECT_SOURCE_DIR}/dib/include/" "${PROJECT_SOURCE_DIR}/platform/include/"
    DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")

install(TARGETS dibtool RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
if(TARGET orx_5721)
    install(TARGETS orx_5721 RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
endif()

install(EXPORT orx5721Targets NAMESPACE orx:: DESTINATION "${ORX_PACKAGE_DIR}")

# The static platform library needs the threads library of whoever links it.
file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/package/orx5721Config.cmake" @ONLY CONTENT [[
# The orx5721 package: orx::dib (packed-DIB utilities) and orx::platform (the platform layer).
include(CMakeFindDependencyMacro)
find_dependency(Threads)
include("${CMAKE_CURRENT_LIST_DIR}/orx5721Targets.cmake")
]])
write_basic_package_version_file("${PROJECT_BINARY_DIR}/package/orx5721ConfigVersion.cmake"
    VERSION "${PROJECT_VERSION}"
    COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/package/orx5721Config.cmake"
              "${PROJECT_BINARY_DIR}/package/orx5721ConfigVersion.cmake"
    DESTINATION "${ORX_PACKAGE_DIR}")

# The pkg-config file finds the prefix from where it lies, so `cmake --install --prefix` works.
file(RELATIVE_PATH ORX_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" ORX_PC_TO_PREFIX "${ORX_PC_TO_PREFIX}")
file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/package/orx-dib.pc" @ONLY CONTENT [[
prefix=${pcfiledir}/@ORX_PC_TO_PREFIX@
libdir=${prefix}/@CMAKE_INSTALL_LIBDIR@
includedir=${prefix}/@CMAKE_INSTALL_INCLUDEDIR@

Name: orx-dib
Description: Packed-DIB utilities and the platform layer they run on
Version: @PROJECT_VERSION@
Requires: sdl2
Cflags: -I${includedir} -std=c++20
Libs: -L${libdir} -lorx_dib -lorx_platform -pthread
]])
install(FILES "${PROJECT_BINARY_DIR}/package/orx-dib.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")

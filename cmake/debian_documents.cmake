# The names of the Debian packages and the documents Debian wants in each: the licence as a
# machine-readable copyright file, a changelog in Debian's form, and the manual pages, the last
# two compressed.

# The run-time library package is named after the DIB library's SONAME, as Debian names them.
set(ORX_PACKAGE_NAME_runtime "liborx-dib${PROJECT_VERSION_MAJOR}")
set(ORX_PACKAGE_NAME_development "liborx-dib-dev")
set(ORX_PACKAGE_NAME_dibtool "orx-dibtool")
set(ORX_PACKAGE_NAME_program "orx-5721")
set(ORX_PACKAGE_MAINTAINER "The orx_5721 developers <orx5721@users.noreply.example.org>"
    CACHE STRING "The maintainer of the Debian packages, as Name <address>")

set(ORX_DOCUMENTS_DIR "${PROJECT_BINARY_DIR}/package/documents")
file(MAKE_DIRECTORY "${ORX_DOCUMENTS_DIR}")
find_program(ORX_GZIP gzip REQUIRED)

# Compresses `source` into ORX_DOCUMENTS_DIR/<name>.gz with every build that changes it.
function(orx_compressed_document target source name)
    set(copy "${ORX_DOCUMENTS_DIR}/${name}")
    add_custom_command(OUTPUT "${copy}.gz"
        COMMAND "${CMAKE_COMMAND}" -E copy "${source}" "${copy}"
        COMMAND "${ORX_GZIP}" -9nf "${copy}"
        DEPENDS "${source}" VERBATIM)
    add_custom_target(${target} ALL DEPENDS "${copy}.gz")
endfunction()

# The copyright file in the machine-readable format: the licence's own copyright line, and its
# text as the licence paragraph (a lone "." for each empty line).
file(STRINGS "${PROJECT_SOURCE_DIR}/LICENSE" ORX_LICENSE_LINES)
set(ORX_COPYRIGHT_HOLDERS)
set(ORX_LICENSE_TEXT)
foreach(line IN LISTS ORX_LICENSE_LINES)
    if(line MATCHES "^Copyright \\(c\\) (.*)$")
        set(ORX_COPYRIGHT_HOLDERS "${CMAKE_MATCH_1}")
    elseif(line STREQUAL "")
        string(APPEND ORX_LICENSE_TEXT " .\n")
    elseif(NOT line STREQUAL "MIT License")
        string(APPEND ORX_LICENSE_TEXT " ${line}\n")
    endif()
endforeach()
string(REGEX REPLACE "^( \\.\n)+" "" ORX_LICENSE_TEXT "${ORX_LICENSE_TEXT}")
string(REGEX REPLACE "( \\.\n)+ \\.\n" " .\n" ORX_LICENSE_TEXT "${ORX_LICENSE_TEXT}")
if(NOT ORX_COPYRIGHT_HOLDERS)
    message(FATAL_ERROR "LICENSE has no line \"Copyright (c) ...\"")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/LICENSE")
file(CONFIGURE OUTPUT "${ORX_DOCUMENTS_DIR}/copyright" @ONLY CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: orx_5721
Upstream-Contact: @ORX_PACKAGE_MAINTAINER@

Files: *
Copyright: @ORX_COPYRIGHT_HOLDERS@
License: Expat

License: Expat
@ORX_LICENSE_TEXT@")

configure_file("${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in" "${ORX_DOCUMENTS_DIR}/changelog.in.out" @ONLY)
orx_compressed_document(debian_changelog "${ORX_DOCUMENTS_DIR}/changelog.in.out" changelog)

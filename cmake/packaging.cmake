# cpack: `cpack -G DEB` in a Linux Release build makes three Debian packages
# from the install components of cmake/install.cmake: libfatextents0 (the
# shared library), libfatextents-dev (header, development link, pkg-config
# file, CMake package) and fatextents (the command, its man page, completion
# and documents), each with its copyright file and changelog, and with what
# lintian asks of them; `cpack -G ZIP` in a mingw-w64 build makes the Windows
# bundle, and packaging/windows/make_bundle.sh makes one zip of both
# architectures. Included from the top-level CMakeLists.txt after
# cmake/install.cmake.

set(CPACK_PACKAGE_NAME fatextents)
set(CPACK_PACKAGE_VENDOR "the fatextents authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Where a file lies on a FAT16 or FAT32 volume: its runs of clusters")
  # One top directory in the zip. A plain `cpack -G ZIP` packs this build
  # alone; make_bundle.sh sets CPACK_INSTALL_CMAKE_PROJECTS to both builds,
  # which install into the same tree (x64/ and x86/ beside the shared files).
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME fatextents-${PROJECT_VERSION}-windows-${FATEXTENTS_WINDOWS_ARCH})
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};fatextents;ALL;/")
  include(CPack)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(deb_maintainer "the fatextents authors <dev@fatextents.invalid>")
set(FATEXTENTS_DEB_MAINTAINER "${deb_maintainer}" CACHE STRING "The Maintainer field of the .deb files: NAME <ADDRESS>")
if(FATEXTENTS_DEB_MAINTAINER STREQUAL "the fatextents authors")
  # The earlier default, which had no address, in a build tree made before.
  set(FATEXTENTS_DEB_MAINTAINER "${deb_maintainer}" CACHE STRING "The Maintainer field of the .deb files: NAME <ADDRESS>" FORCE)
elseif(NOT FATEXTENTS_DEB_MAINTAINER MATCHES "^[^<>@]*[^<>@ ] <[^<>@ ]+@[^<>@ ]+>$")
  message(FATAL_ERROR "FATEXTENTS_DEB_MAINTAINER is '${FATEXTENTS_DEB_MAINTAINER}', not 'NAME <ADDRESS>'")
endif()
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${FATEXTENTS_DEB_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE fatextents)

# One package per component. A plain install's own files (component tree)
# are in none of them.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(library_package libfatextents${PROJECT_VERSION_MAJOR})
set(CPACK_COMPONENTS_ALL library development)
if(TARGET fatextents_tool)
  list(APPEND CPACK_COMPONENTS_ALL command)
endif()
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${library_package})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libfatextents-dev)
set(CPACK_DEBIAN_COMMAND_PACKAGE_NAME fatextents)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_COMMAND_PACKAGE_SECTION utils)
# The summary is the first line of each description (no common summary is
# set, so cpack prepends none).
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION "where a file lies on a FAT16 or FAT32 volume (library)
A library that tells a disk defragmenter the runs of consecutive clusters
that hold a file on a FAT16 or FAT32 volume, read from the raw volume. It
only reads: it never writes, locks or dismounts the volume.
.
This package holds the shared library.")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "where a file lies on a FAT16 or FAT32 volume (development files)
A library that tells a disk defragmenter the runs of consecutive clusters
that hold a file on a FAT16 or FAT32 volume, read from the raw volume.
.
This package holds the C header, the development link, a pkg-config file
and a CMake package (find_package(fatextents) gives fatextents::fatextents).")
set(CPACK_DEBIAN_COMMAND_DESCRIPTION "where files lie on a FAT16 or FAT32 volume, and how fragmented it is
The fatextents command reads a FAT16 or FAT32 volume, an image or a block
device, without writing to it: the runs of clusters of files, every file
with its runs, a fragmentation and chain report of the whole volume, and a
cluster map; as text, JSON or CSV.")

# The packages depend on each other at the same version (-dev and the
# command on the library); dpkg-shlibdeps adds what the library and the
# command link (libstdc++ and libgcc are linked in statically, so the C
# library only). The library's shlibs file lets other packages depend on
# libfatextents.so.0.
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS library)
set(CPACK_COMPONENT_COMMAND_DEPENDS library)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMMAND_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps finds the command's libfatextents.so.0 in the build tree (it
# is in another package); the Depends on it is the one above.
get_target_property(library_dir fatextents BINARY_DIR)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${library_dir})
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)  # the library's package is the one with a shared object
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

# ldconfig runs through dpkg's trigger, not from maintainer scripts. cpack
# writes a postinst and a postrm that call ldconfig for a library under
# /usr/lib unless the control files already name them; naming files that do
# not exist keeps cpack from writing them, and none is added (cpack warns
# "missing file" for each).
set(debian_dir ${PROJECT_SOURCE_DIR}/packaging/debian)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
  "${debian_dir}/triggers;${PROJECT_BINARY_DIR}/no-maintainer-script/postinst;${PROJECT_BINARY_DIR}/no-maintainer-script/postrm")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Each package's copyright file (machine-readable, with the text of LICENSE)
# and changelog under /usr/share/doc/PACKAGE, and the man page compressed as
# Debian has it. Only in the packages: a plain install has LICENSE and the
# man page as they are.
find_program(FATEXTENTS_GZIP gzip REQUIRED)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
if(NOT license MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE has no line \"Copyright (c) ...\" followed by the license text")
endif()
set(FATEXTENTS_COPYRIGHT "${CMAKE_MATCH_1}")
# The text as a field's continuation lines: each indented, a blank one as " .".
string(REGEX REPLACE "\n\n" "\n.\n" FATEXTENTS_LICENSE_TEXT "${CMAKE_MATCH_2}")
string(REGEX REPLACE "\n" "\n " FATEXTENTS_LICENSE_TEXT " ${FATEXTENTS_LICENSE_TEXT}")
set(copyright_file ${PROJECT_BINARY_DIR}/debian/copyright)
configure_file(${debian_dir}/copyright.in ${copyright_file} @ONLY)

set(deb_files ${PROJECT_BINARY_DIR}/debian/changelog.gz)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.gz
  COMMAND ${FATEXTENTS_GZIP} -9n -c ${debian_dir}/changelog > ${PROJECT_BINARY_DIR}/debian/changelog.gz
  DEPENDS ${debian_dir}/changelog
  COMMENT "Compressing the Debian changelog")
if(TARGET fatextents_tool)
  list(APPEND deb_files ${PROJECT_BINARY_DIR}/debian/fatextents.1.gz)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/fatextents.1.gz
    COMMAND ${FATEXTENTS_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/docs/fatextents.1 > ${PROJECT_BINARY_DIR}/debian/fatextents.1.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/fatextents.1
    COMMENT "Compressing the man page for the Debian package")
  install(FILES ${PROJECT_BINARY_DIR}/debian/fatextents.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT command EXCLUDE_FROM_ALL)
endif()
# The library's man page, of section 3, goes with the header in the
# development package.
list(APPEND deb_files ${PROJECT_BINARY_DIR}/debian/fatextents.3.gz)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/fatextents.3.gz
  COMMAND ${FATEXTENTS_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/docs/fatextents.3 > ${PROJECT_BINARY_DIR}/debian/fatextents.3.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/fatextents.3
  COMMENT "Compressing the library's man page for the Debian package")
install(FILES ${PROJECT_BINARY_DIR}/debian/fatextents.3.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man3
  COMPONENT development EXCLUDE_FROM_ALL)
add_custom_target(fatextents_deb_files ALL DEPENDS ${deb_files})

foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} upper)
  install(FILES ${copyright_file} ${PROJECT_BINARY_DIR}/debian/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()
include(CPack)

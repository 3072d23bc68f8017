# cpack: `cpack -G DEB` in a Linux Release build makes one .deb of the whole
# install tree (library, header, pkg-config file, CMake package, command, man
# page, completion); `cpack -G ZIP` in a mingw-w64 build makes the Windows
# bundle, and packaging/windows/make_bundle.sh makes one zip of both
# architectures. Included from the top-level CMakeLists.txt after
# cmake/install.cmake.

set(CPACK_PACKAGE_NAME fatextents)
set(CPACK_PACKAGE_VENDOR "the fatextents authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Where a file lies on a FAT16 or FAT32 volume: its runs of clusters")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)

if(WIN32)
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
set(FATEXTENTS_DEB_MAINTAINER "the fatextents authors" CACHE STRING "The Maintainer field of the .deb")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${FATEXTENTS_DEB_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
# The control file's first line is the summary; these lines follow it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A library that tells a disk defragmenter the runs of consecutive
clusters that hold a file on a FAT16 or FAT32 volume, read from the raw
volume; and the fatextents command: a file's runs, a fragmentation and chain
report of a whole volume, and a cluster map.")
# Depends computed by dpkg-shlibdeps from what the library and the command
# link (libstdc++ and libgcc are linked in statically); the shlibs file lets
# other packages depend on libfatextents.so.0.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
include(CPack)

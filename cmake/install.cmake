# What `cmake --install` lays out. On Linux: the header, the shared library
# with its SONAME and development link, a pkg-config file and a CMake package
# (fatextents::fatextents), the command with its man page and bash
# completion, and the license and README. In a mingw-w64 build: the Windows
# bundle for host authors (cmake/packaging.cmake zips it). Included from the
# top-level CMakeLists.txt once every target exists.
#
# On Linux every rule names the component of the Debian package its files go
# to: `library` (the shared library, libfatextents0), `development` (header,
# development link, pkg-config file, CMake package; libfatextents-dev) and
# `command` (the command, its completion and documents; fatextents). The
# component `tree` holds what only a plain install gets: the license (a
# package has its copyright file instead) and the man page as it is (a
# package has it compressed). cmake/packaging.cmake adds the packages' own
# files.
#
# Every file that names a path is relocatable: the pkg-config file and the
# CMake package find the prefix from where they lie, so a tree installed with
# `cmake --install build --prefix DIR`, a .deb and a copied tree all work.

include(${CMAKE_CURRENT_LIST_DIR}/install_dirs.cmake)
include(CMakePackageConfigHelpers)

set(FATEXTENTS_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

if(WIN32)
  # One directory per architecture for the DLL and its import libraries; the
  # header, the .def file and the README are shared, so that the bundles of
  # both architectures can be installed into one tree.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(FATEXTENTS_WINDOWS_ARCH x64)
    set(dlltool_machine i386:x86-64)
  else()
    set(FATEXTENTS_WINDOWS_ARCH x86)
    set(dlltool_machine i386)
  endif()
  install(TARGETS fatextents
    RUNTIME DESTINATION ${FATEXTENTS_WINDOWS_ARCH}
    ARCHIVE DESTINATION ${FATEXTENTS_WINDOWS_ARCH})

  # The import library for MSVC hosts, made from the .def file: on x86 its
  # symbols carry the cdecl underscore while the DLL's names do not.
  find_program(FATEXTENTS_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14)
  if(FATEXTENTS_LLVM_DLLTOOL)
    set(msvc_import_lib ${PROJECT_BINARY_DIR}/fatextents.lib)
    set(def_file ${PROJECT_SOURCE_DIR}/src/platform/win32/fatextents.def)
    add_custom_command(OUTPUT ${msvc_import_lib}
      COMMAND ${FATEXTENTS_LLVM_DLLTOOL} -m ${dlltool_machine} -d ${def_file}
        -D fatextents.dll -l ${msvc_import_lib}
      DEPENDS ${def_file}
      COMMENT "Making the MSVC import library fatextents.lib")
    add_custom_target(fatextents_msvc_import_lib ALL DEPENDS ${msvc_import_lib})
    install(FILES ${msvc_import_lib} DESTINATION ${FATEXTENTS_WINDOWS_ARCH})
  else()
    message(WARNING "llvm-dlltool not found (Debian package llvm): no fatextents.lib for MSVC hosts")
  endif()

  install(FILES include/fatextents.h DESTINATION include)
  install(FILES src/platform/win32/fatextents.def DESTINATION .)
  install(FILES ${FATEXTENTS_PACKAGING_DIR}/windows/README.txt LICENSE DESTINATION .)
  return()
endif()

set_target_properties(fatextents PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR})

install(TARGETS fatextents EXPORT fatextentsTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/fatextents.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

# pkg-config: the prefix is found from the .pc file's own directory, unless
# the directories were given as absolute paths.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(FATEXTENTS_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(FATEXTENTS_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(FATEXTENTS_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH pc_to_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
  set(FATEXTENTS_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
  set(FATEXTENTS_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(FATEXTENTS_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/fatextents.pc.in ${PROJECT_BINARY_DIR}/fatextents.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/fatextents.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)

# The CMake package: find_package(fatextents) gives fatextents::fatextents.
set(FATEXTENTS_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/fatextents)
install(EXPORT fatextentsTargets NAMESPACE fatextents:: DESTINATION ${FATEXTENTS_CMAKE_DIR}
  COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/fatextentsConfig.cmake.in
  ${PROJECT_BINARY_DIR}/fatextentsConfig.cmake INSTALL_DESTINATION ${FATEXTENTS_CMAKE_DIR})
# The SONAME changes with the major version, and so may the API.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/fatextentsConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/fatextentsConfig.cmake
  ${PROJECT_BINARY_DIR}/fatextentsConfigVersion.cmake DESTINATION ${FATEXTENTS_CMAKE_DIR}
  COMPONENT development)

if(TARGET fatextents_tool)
  # The command finds the library beside it in the same tree, wherever the
  # tree was installed.
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
    set_target_properties(fatextents_tool PROPERTIES INSTALL_RPATH "${CMAKE_INSTALL_FULL_LIBDIR}")
  else()
    file(RELATIVE_PATH tool_to_libdir /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
    set_target_properties(fatextents_tool PROPERTIES INSTALL_RPATH "$ORIGIN/${tool_to_libdir}")
  endif()
  install(TARGETS fatextents_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT command)
  install(FILES docs/fatextents.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tree)
  # The command's JSON documents, described and as a schema for scripts.
  install(FILES docs/json.md docs/fatextents.schema.json DESTINATION ${CMAKE_INSTALL_DOCDIR}
    COMPONENT command)
  install(FILES ${FATEXTENTS_PACKAGING_DIR}/bash-completion/fatextents
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT command)
endif()

install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT command)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT tree)
install(FILES docs/fatextents.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT tree)

# The install directories (GNUInstallDirs), for the install rules and for the
# tests that check what they install.
#
# On a multiarch system (Debian and its kind) the libraries go to
# lib/<triplet> under every prefix, not only under /usr as GNUInstallDirs
# would have it: the dynamic linker and pkg-config search there under
# /usr/local too, and a tree installed elsewhere then has the layout of the
# .deb.
if(NOT WIN32 AND CMAKE_LIBRARY_ARCHITECTURE AND NOT DEFINED CMAKE_INSTALL_LIBDIR)
  set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH "Object code libraries (LIBDIR)")
endif()
include(GNUInstallDirs)

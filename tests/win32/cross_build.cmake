# Configures and builds the Windows DLL and its test host with a mingw-w64
# toolchain file, as a test of the native build:
#   cmake -DSOURCE_DIR=... -DBINARY_DIR=... -DTOOLCHAIN=... -DGENERATOR=...
#         [-DMAKE_PROGRAM=...] [-DWERROR=ON] -P cross_build.cmake
# Flags meant for the native compiler (sanitizers, say) stay out of it.
foreach(variable CFLAGS CXXFLAGS CPPFLAGS LDFLAGS CC CXX)
  unset(ENV{${variable}})
endforeach()

set(configure ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR} -G ${GENERATOR}
  -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_BUILD_TYPE=Release
  -DFATEXTENTS_BUILD_TESTS=ON -DFATEXTENTS_BUILD_TOOLS=OFF
  -DFATEXTENTS_BUILD_BENCH=OFF -DFATEXTENTS_BUILD_FUZZ=OFF -DFATEXTENTS_SANITIZE=OFF)
if(WERROR)
  list(APPEND configure -DFATEXTENTS_WERROR=ON)
endif()
if(MAKE_PROGRAM)
  list(APPEND configure -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM})
endif()

execute_process(COMMAND ${configure} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring ${BINARY_DIR} with ${TOOLCHAIN} failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "building ${BINARY_DIR} failed")
endif()

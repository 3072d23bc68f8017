# Registers the fuzz run as one test (label fuzz): it builds the fuzz targets
# with clang in a build directory of its own, replays the corpora and fuzzes
# each target for a minute. Included from tests/CMakeLists.txt.
add_test(NAME fuzz COMMAND bash ${PROJECT_SOURCE_DIR}/tests/fuzz/run.sh ${CMAKE_BINARY_DIR}/fuzz)
set_tests_properties(fuzz PROPERTIES LABELS fuzz TIMEOUT 1200
  ENVIRONMENT FATEXTENTS_WERROR=${FATEXTENTS_WERROR})

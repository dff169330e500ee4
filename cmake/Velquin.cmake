include(GoogleTest)

set(VELQUIN_WARNINGS -Wall -Wextra)

# velquin_library(<folder-name> SOURCES ... [DEPS ...])
# One static library per source folder, named velquin_<folder-name>, include root src/.
function(velquin_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(velquin_${name} STATIC ${ARG_SOURCES})
  target_include_directories(velquin_${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  target_compile_options(velquin_${name} PRIVATE ${VELQUIN_WARNINGS})
  target_link_libraries(velquin_${name} PUBLIC ${ARG_DEPS})
endfunction()

# velquin_test(<name> SOURCES ... [DEPS ...] [LABELS ...]): one GoogleTest program, each test a
# ctest case.
function(velquin_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/src" "${CMAKE_SOURCE_DIR}/tests")
  target_compile_options(${name} PRIVATE ${VELQUIN_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    VELQUIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VELQUIN_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures")
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]" TIMEOUT 600 LABELS "${ARG_LABELS}")
endfunction()

# velquin_bench(<name> SOURCES ... [DEPS ...]): a benchmark program, built but never run by ctest.
function(velquin_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/src" "${CMAKE_SOURCE_DIR}/bench")
  target_compile_options(${name} PRIVATE ${VELQUIN_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
  # Its pinned cells run with the counting library beside it.
  add_dependencies(${name} bench_frame_counts)
endfunction()

# One static library per subsystem folder: every .cpp directly inside src/<name>/ is part of it.
# Backend variants live in subfolders that the module's own CMakeLists adds on purpose.
set(OMBREL_WARNINGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wimplicit-fallthrough)
# Clang checks the lock annotations of base/thread_annotations.h; other compilers ignore them.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  list(APPEND OMBREL_WARNINGS -Wthread-safety)
endif()

function(ombrel_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs AND NOT ARG_SOURCES)  # a folder of headers only, while it fills
    add_library(ombrel_${name} INTERFACE)
    target_include_directories(ombrel_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(ombrel_${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(ombrel_${name} STATIC ${srcs} ${ARG_SOURCES})
  target_include_directories(ombrel_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(ombrel_${name} PRIVATE ${OMBREL_WARNINGS})
  target_link_libraries(ombrel_${name} PUBLIC ${ARG_DEPS})
endfunction()

# One test program per tests/<name>/ folder: every *_test.cpp in it, plus any helper .cpp, plus
# SOURCES (a folder's subfolders). Unit tests carry the label "unit" so the fast set can run
# alone: ctest -L unit. PREFIX names the tests ("<PREFIX>.<suite>.<case>", default the name).
function(ombrel_tests name)
  cmake_parse_arguments(ARG "" "PREFIX" "DEPS;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(APPEND srcs ${ARG_SOURCES})
  if(NOT srcs)
    return()
  endif()
  if(NOT ARG_PREFIX)
    set(ARG_PREFIX ${name})
  endif()
  add_executable(${name}_tests ${srcs})
  target_compile_options(${name}_tests PRIVATE ${OMBREL_WARNINGS})
  target_include_directories(${name}_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}_tests
    TEST_PREFIX "${ARG_PREFIX}."
    PROPERTIES LABELS unit TIMEOUT 600
    DISCOVERY_TIMEOUT 30)
  set_property(GLOBAL APPEND PROPERTY OMBREL_UNIT_TEST_TARGETS ${name}_tests)
endfunction()

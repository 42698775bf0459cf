# One interface target carries the language level and the warnings for every target.
add_library(qrb_options INTERFACE)
target_compile_features(qrb_options INTERFACE cxx_std_20)
target_compile_options(qrb_options INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
set(CMAKE_CXX_EXTENSIONS OFF)

# qrb_library(<short name> [DEPS targets...])
# Builds libs/qrb-<name>: sources from src/, public headers from include/, tests from tests/.
function(qrb_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  set(target qrb-${name})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  add_library(${target} STATIC ${srcs})
  add_library(qrb::${name} ALIAS ${target})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                       PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC qrb_options ${ARG_DEPS})
  if(QRB_BUILD_TESTS)
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(tests)
      add_executable(${target}-tests ${tests})
      target_include_directories(${target}-tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src
                                                         ${CMAKE_CURRENT_SOURCE_DIR}/tests)
      target_link_libraries(${target}-tests PRIVATE ${target} ${ARG_TEST_DEPS} qrb-test-support GTest::gtest
                                                    GTest::gtest_main)
      gtest_discover_tests(${target}-tests DISCOVERY_TIMEOUT 60)
    endif()
  endif()
endfunction()

if(QRB_BUILD_TESTS)
  include(GoogleTest)
endif()

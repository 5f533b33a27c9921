# Test helpers. Every test case runs through cmake/run-isolated.sh, which gives it a fresh HOME and XDG
# folders (no test sees the real user's settings or logs) and the offscreen Qt platform; tests labelled
# "xvfb" (they need OpenGL) run under xvfb-run instead.
include(GoogleTest)
find_package(GTest REQUIRED)

set(QUILLON_TEST_WRAPPER ${PROJECT_SOURCE_DIR}/cmake/run-isolated.sh)

# quillon_add_gtest(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [TIMEOUT <seconds>])
function(quillon_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} quillontestsupport GTest::gmock GTest::gtest GTest::gtest_main)
  quillon_precompile(${name} QuillonPchTest.h)
  set(runner ${QUILLON_TEST_WRAPPER})
  if("xvfb" IN_LIST T_LABELS)
    list(APPEND runner --xvfb)
  endif()
  # The emulator prefix is how gtest_discover_tests runs both the listing and each test case.
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${runner}")
  set(properties TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    list(APPEND properties LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES ${properties})
endfunction()

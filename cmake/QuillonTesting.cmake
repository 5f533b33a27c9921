# Test helpers. Every test case runs through cmake/run-isolated.sh, which gives it a fresh HOME and XDG
# folders (no test sees the real user's settings or logs) and the offscreen Qt platform; tests labelled
# "xvfb" (they need OpenGL) run under xvfb-run instead.
include(GoogleTest)
find_package(GTest REQUIRED)

set(QUILLON_TEST_WRAPPER ${PROJECT_SOURCE_DIR}/cmake/run-isolated.sh)

# quillon_add_gtest(<name> SOURCES <files...> LIBS <targets...> [GUI] [LABELS <labels...>] [TIMEOUT <seconds>]
#                   [SCREEN <width>x<height>] [ENVIRONMENT <NAME=value...>])
# GUI: the program gets the GUI test support (its main function creates the QApplication and checks that the
# settings store is the test's own; modal responder, screenshots) and the label "gui".
# SCREEN: the virtual X server's screen size for a program labelled "xvfb" (1280x1024 without it); the
# program's cases get "@<width>x<height>" after their names.
# ENVIRONMENT: variables set for every case of the program (not for the listing of its cases).
function(quillon_add_gtest name)
  cmake_parse_arguments(T "GUI" "TIMEOUT;SCREEN" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${name} ${T_SOURCES})
  if(T_GUI)
    set(main quillonguitestsupport)
    list(APPEND T_LABELS gui)
    list(REMOVE_DUPLICATES T_LABELS)
    set_target_properties(${name} PROPERTIES AUTOMOC ON AUTOUIC ON)
  else()
    set(main GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} ${main} quillontestsupport GTest::gmock GTest::gtest)
  quillon_precompile_reuse(${name} quillontestsupport)
  set(runner ${QUILLON_TEST_WRAPPER})
  if("xvfb" IN_LIST T_LABELS)
    list(APPEND runner --xvfb)
    if(T_SCREEN)
      list(APPEND runner --screen=${T_SCREEN})
    endif()
  endif()
  # The emulator prefix is how gtest_discover_tests runs both the listing and each test case.
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${runner}")
  set(properties TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    list(APPEND properties LABELS "${T_LABELS}")
  endif()
  if(T_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
  # One source may be built for several screens: its cases are named after the screen too.
  set(suffix)
  if(T_SCREEN)
    set(suffix TEST_SUFFIX "@${T_SCREEN}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 ${suffix} PROPERTIES ${properties})
endfunction()

# Building blocks of the GUI program: folders that add themselves, the Qt resource bundle and translations.

# Adds every direct sub-folder of the current source folder that holds a CMakeLists.txt, in name order.
# A new group of widgets, editors or GUI tests is a new folder with its own CMakeLists.txt that calls
# target_sources() on the library it belongs to; no list shared with other folders needs a new line.
function(quillon_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# quillon_resource_bundle(<target> <name> <folder>)
# Compiles every file under <folder> into one Qt resource bundle whose paths are the files' paths relative to
# <folder> (<folder>/commonDark/add.svg is ":/commonDark/add.svg"). The compiled bundle is handed to every
# program that links <target>, so the resources are registered at start-up without any call: a static
# library would let the linker drop the registration object. Adding a file to the folder is all it takes.
function(quillon_resource_bundle target name folder)
  file(GLOB_RECURSE files RELATIVE ${folder} CONFIGURE_DEPENDS ${folder}/*)
  list(SORT files)
  set(qrc "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/\">\n")
  foreach(file IN LISTS files)
    string(APPEND qrc "  <file alias=\"${file}\">${folder}/${file}</file>\n")
  endforeach()
  string(APPEND qrc "</qresource>\n</RCC>\n")
  set(qrc_file ${CMAKE_CURRENT_BINARY_DIR}/${name}.qrc)
  file(CONFIGURE OUTPUT ${qrc_file} CONTENT "${qrc}")
  qt5_add_resources(bundle_sources ${qrc_file} OPTIONS -name ${name})
  add_library(${name} OBJECT ${bundle_sources})
  target_link_libraries(${name} PRIVATE Qt5::Core)
  target_sources(${target} INTERFACE $<TARGET_OBJECTS:${name}>)
endfunction()

# quillon_add_translations(<target> OUTPUT_DIR <folder> TS_FILES <files...>)
# A target (built by default) that compiles each Qt Linguist source (.ts) into <folder>/<name>.qm with
# lrelease. The program loads its languages from the "i18n" folder of the resources folder.
function(quillon_add_translations target)
  cmake_parse_arguments(T "" "OUTPUT_DIR" "TS_FILES" ${ARGN})
  set(qm_files "")
  if(T_TS_FILES)
    set_source_files_properties(${T_TS_FILES} PROPERTIES OUTPUT_LOCATION ${T_OUTPUT_DIR})
    qt5_add_translation(qm_files ${T_TS_FILES})
  endif()
  add_custom_target(${target} ALL DEPENDS ${qm_files})
endfunction()

# quillon_ensure_sources(<targets...>)
# A library whose folders add their sources later may still have none; it then gets one empty unit, so
# that it builds and can be linked before its first class lands.
function(quillon_ensure_sources)
  foreach(target IN LISTS ARGN)
    get_target_property(sources ${target} SOURCES)
    if(NOT sources)
      set(empty ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp)
      file(CONFIGURE OUTPUT ${empty} CONTENT "// ${target} has no sources yet.\n")
      target_sources(${target} PRIVATE ${empty})
    endif()
  endforeach()
endfunction()

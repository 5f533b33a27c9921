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

# quillon_refresh_autogen()
# Qt's code generation (moc, uic) of a target runs again only when a file it already knows changes, so in an
# existing build folder a header or form newly listed in a target failed with "ui_X.h: No such file" or missing
# meta-object symbols. At each configure, every target with automatic code generation whose source list
# differs from the previous configure gets its generation stamp removed, which makes it run again. Call it
# at the end of the top-level CMakeLists.txt, once every target exists.
function(quillon_refresh_autogen)
  set(folders ${PROJECT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(moc ${target} AUTOMOC)
      get_target_property(uic ${target} AUTOUIC)
      if(NOT moc AND NOT uic)
        continue()
      endif()
      get_target_property(sources ${target} SOURCES)
      get_target_property(binaryDir ${target} BINARY_DIR)
      string(SHA256 digest "${sources}")
      set(record ${binaryDir}/${target}_autogen_sources.sha256)
      set(previous "")
      if(EXISTS ${record})
        file(READ ${record} previous)
      endif()
      if(NOT previous STREQUAL digest)
        file(REMOVE ${binaryDir}/${target}_autogen/timestamp)
        file(WRITE ${record} ${digest})
      endif()
    endforeach()
  endwhile()
endfunction()

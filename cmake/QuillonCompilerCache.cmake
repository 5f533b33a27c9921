# Use ccache for C, C++ and CUDA when it is installed: rebuilds of a clean clone then cost little.
find_program(QUILLON_CCACHE ccache)
if(QUILLON_CCACHE)
  # Precompiled headers are only cached when ccache may ignore their defines and time stamps.
  set(launcher ${CMAKE_COMMAND} -E env "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
      ${QUILLON_CCACHE})
  foreach(lang C CXX CUDA)
    if(NOT CMAKE_${lang}_COMPILER_LAUNCHER)
      set(CMAKE_${lang}_COMPILER_LAUNCHER ${launcher})
    endif()
  endforeach()
endif()

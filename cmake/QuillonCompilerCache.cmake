# Use ccache for C, C++ and CUDA when it is installed: rebuilds of a clean clone then cost little.
find_program(QUILLON_CCACHE ccache)
if(QUILLON_CCACHE)
  foreach(lang C CXX CUDA)
    if(NOT CMAKE_${lang}_COMPILER_LAUNCHER)
      set(CMAKE_${lang}_COMPILER_LAUNCHER ${QUILLON_CCACHE})
    endif()
  endforeach()
endif()

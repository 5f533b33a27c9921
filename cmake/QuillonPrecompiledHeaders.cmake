# Precompiled headers for C++ sources (never for CUDA sources, which nvcc compiles on its own).
option(QUILLON_PRECOMPILED_HEADERS "Precompile the headers most sources include" ON)

function(quillon_precompile target header)
  if(QUILLON_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${PROJECT_SOURCE_DIR}/cmake/${header}>")
  endif()
endfunction()

# Precompiled headers for C++ sources (never for CUDA sources, which nvcc compiles on its own).
option(QUILLON_PRECOMPILED_HEADERS "Precompile the headers most sources include" ON)

function(quillon_precompile target header)
  if(QUILLON_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${PROJECT_SOURCE_DIR}/cmake/${header}>")
  endif()
endfunction()

# Test programs share the one precompiled header built for the test support library instead of each
# building its own (about 190 MB and a compile per program). Should a program's definitions make the shared
# header unusable, the compiler falls back to reading the headers, so only speed is at stake.
function(quillon_precompile_reuse target host)
  if(QUILLON_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} REUSE_FROM ${host})
  endif()
endfunction()

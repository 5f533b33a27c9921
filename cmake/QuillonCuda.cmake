# The GPU paths are compiled whenever nvcc is found; without it the build still succeeds and the GPU
# paths report that no GPU support was built. QUILLON_WITH_CUDA tells the code which case it is in.
set(QUILLON_WITH_CUDA OFF)
if(QUILLON_ENABLE_CUDA)
  # nvcc on PATH (or an explicit CMAKE_CUDA_COMPILER) decides; CMake's own search would also look in
  # /usr/local/cuda, which makes a toolkit impossible to hide.
  if(NOT CMAKE_CUDA_COMPILER AND NOT DEFINED ENV{CUDACXX})
    find_program(QUILLON_NVCC nvcc NO_CACHE NO_CMAKE_SYSTEM_PATH NO_CMAKE_INSTALL_PREFIX)
    if(QUILLON_NVCC)
      set(CMAKE_CUDA_COMPILER ${QUILLON_NVCC})
    endif()
  endif()
  if(CMAKE_CUDA_COMPILER OR DEFINED ENV{CUDACXX})
    include(CheckLanguage)
    check_language(CUDA)
  endif()
  if(CMAKE_CUDA_COMPILER)
    if(NOT DEFINED CMAKE_CUDA_ARCHITECTURES)
      # "75" yields compute-capability 7.5 machine code plus PTX that later GPUs compile at load time.
      set(CMAKE_CUDA_ARCHITECTURES 75)
    endif()
    set(CMAKE_CUDA_STANDARD 17)
    set(CMAKE_CUDA_STANDARD_REQUIRED ON)
    enable_language(CUDA)
    find_package(CUDAToolkit REQUIRED)
    set(QUILLON_WITH_CUDA ON)
    # glm's headers trigger warning 20012 (__host__ __device__ annotations on defaulted functions).
    string(APPEND CMAKE_CUDA_FLAGS " -diag-suppress 20012")
  endif()
endif()
message(STATUS "Quillon GPU paths: ${QUILLON_WITH_CUDA}")

# Adds CUDA sources to a target when GPU support is built, with relocatable device code so that kernels
# of one file may call device functions of another.
function(quillon_target_cuda_sources target)
  if(QUILLON_WITH_CUDA)
    target_sources(${target} PRIVATE ${ARGN})
    set_target_properties(${target} PROPERTIES CUDA_SEPARABLE_COMPILATION ON CUDA_RESOLVE_DEVICE_SYMBOLS ON)
  endif()
endfunction()

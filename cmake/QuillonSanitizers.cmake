# AddressSanitizer and UndefinedBehaviorSanitizer for host code (the test build). CUDA device code is left
# out: nvcc does not support them, and the device link step must not see these flags.
if(QUILLON_SANITIZE)
  set(_quillon_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${_quillon_san}>")
  add_link_options("$<$<LINK_LANGUAGE:C,CXX>:-fsanitize=address,undefined>")
  # Every checked site leaves a record of pointers, each a relocation of 24 bytes in a position-independent
  # program, and every test program links the whole engine: packed relocations and compressed debug sections
  # (which the sanitizers' stack traces still read) about halve the build's size on disk.
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-gz>")
  add_link_options("$<$<LINK_LANGUAGE:C,CXX>:LINKER:-z,pack-relative-relocs>"
                   "$<$<LINK_LANGUAGE:C,CXX>:LINKER:--compress-debug-sections=zlib>")
endif()

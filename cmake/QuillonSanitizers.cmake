# AddressSanitizer and UndefinedBehaviorSanitizer for host code (the test build). CUDA device code is left
# out: nvcc does not support them, and the device link step must not see these flags.
if(QUILLON_SANITIZE)
  set(_quillon_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${_quillon_san}>")
  add_link_options("$<$<LINK_LANGUAGE:C,CXX>:-fsanitize=address,undefined>")
endif()

# Compiler flags and build options that concern portability: the same output
# bytes from every compiler and platform. Included by the top CMakeLists.txt.

option(ZQTX_WERROR "Treat compiler warnings as errors" OFF)
option(ZQTX_SOFT_EXTENDED
  "Evaluate the colour conversion's extended precision in integer arithmetic even where the x87 could" OFF)

if(MSVC)
  # Strict IEEE evaluation in the order written, no contraction into FMA.
  add_compile_options(/W4 /fp:precise /fp:contract- /permissive- /utf-8)
  if(ZQTX_WERROR)
    add_compile_options(/WX)
  endif()
else()
  # GCC and Clang. The quantiser's statistics and the colour conversion's
  # fast path depend on every product and sum being evaluated in the order
  # written: nothing may reorder or fuse them.
  add_compile_options(-Wall -Wextra -ffp-contract=off -fno-fast-math)
  if(ZQTX_WERROR)
    add_compile_options(-Werror)
  endif()
endif()

if(ZQTX_SOFT_EXTENDED)
  add_compile_definitions(ZQTX_SOFT_EXTENDED)
endif()

if(MINGW)
  # The C99 printf family of MinGW itself: the system's msvcrt knows neither
  # %zu nor %lld, and formats some doubles differently.
  add_compile_definitions(__USE_MINGW_ANSI_STDIO=1)
  # GCC for Windows does not align the stack for 32-byte AVX spills; let the
  # assembler turn aligned vector moves into unaligned ones.
  add_compile_options(-Wa,-muse-unaligned-vector-move)
  # One executable without the MinGW runtime DLLs beside it.
  add_link_options(-static)
endif()

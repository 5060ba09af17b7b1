# Compiler flags and build options that concern portability: the same output
# bytes from every compiler and platform. Included by the top CMakeLists.txt;
# zqtx_build_flags applies zqtx_portable_flags to every target built here.

option(ZQTX_WERROR "Treat compiler warnings as errors" OFF)
option(ZQTX_SOFT_EXTENDED
  "Evaluate the colour conversion's extended precision in integer arithmetic even where the x87 could" OFF)

function(zqtx_portable_flags target)
  if(MSVC)
    # Strict IEEE evaluation in the order written, no contraction into FMA.
    target_compile_options(${target} PRIVATE /W4 /fp:precise /fp:contract- /permissive- /utf-8)
    if(ZQTX_WERROR)
      target_compile_options(${target} PRIVATE /WX)
    endif()
  else()
    # GCC and Clang. The quantiser's statistics and the colour conversion's
    # screen depend on every product and sum being evaluated in the order
    # written: nothing may reorder them or fuse them into multiply-adds.
    target_compile_options(${target} PRIVATE -Wall -Wextra -ffp-contract=off -fno-fast-math)
    if(ZQTX_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
  if(ZQTX_SOFT_EXTENDED)
    target_compile_definitions(${target} PRIVATE ZQTX_SOFT_EXTENDED)
  endif()
  if(MINGW)
    # The C99 printf family of MinGW itself: the system's msvcrt knows neither
    # %zu nor %lld.
    target_compile_definitions(${target} PRIVATE __USE_MINGW_ANSI_STDIO=1)
    # GCC for Windows does not align the stack for 32-byte AVX spills; let the
    # assembler turn aligned vector moves into unaligned ones.
    target_compile_options(${target} PRIVATE -Wa,-muse-unaligned-vector-move)
    # Programs and the DLL without the MinGW runtime DLLs beside them.
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE" OR type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
      target_link_options(${target} PRIVATE -static)
    endif()
  endif()
endfunction()

// Which variant of the hot kernels runs: the plain C++ one, which is the
// reference every other is tested against bit for bit, or one built for a
// processor extension and picked at run time, so one binary runs on any
// x86-64. The output bytes never depend on the choice.
#ifndef ZQTX_SUPPORT_CPU_H
#define ZQTX_SUPPORT_CPU_H

// 1 where the AVX2 variants are built: x86-64 under GCC or Clang, whose
// target attributes let one file hold code for a processor extension.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZQTX_X86_AVX2 1
#else
#define ZQTX_X86_AVX2 0
#endif

enum CPU_Level {
  CPU_LEVEL_C = 0,     // plain C++, every platform
  CPU_LEVEL_AVX2 = 1,  // x86-64 with AVX2 (and the OS saving its registers)
};

// True when this processor runs AVX2 code; always false off x86-64.
bool CPU_HasAVX2();

// The level for a value of the environment variable ZQTX_SCALAR (null when
// unset) on a processor with or without AVX2: any value other than empty or
// "0" forces the plain kernels.
CPU_Level CPU_PickLevel(const char *scalar_env, bool has_avx2);

// CPU_PickLevel for the environment and processor as they are now.
CPU_Level CPU_ReadLevel();

// CPU_ReadLevel as it was at the first call; later calls return the same.
CPU_Level CPU_KernelLevel();

// "C" or "AVX2".
const char *CPU_LevelName(CPU_Level level);

#endif

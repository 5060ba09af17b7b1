/*
 * Chooses the kernel level from the environment and the processor, and remembers the first choice.
 */
#include "support/cpu.h"

#include <cstdlib>

bool CPU_HasAVX2() {
#if ZQTX_X86_AVX2
  // The built-in also checks that the OS saves the YMM registers.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

CPU_Level CPU_PickLevel(const char *scalar_env, bool has_avx2) {
  // Only an exact "0" or an empty value leaves AVX2 allowed; "00" forces the plain kernels.
  bool forced = scalar_env && scalar_env[0] && !(scalar_env[0] == '0' && !scalar_env[1]);
  if (forced || !has_avx2) return CPU_LEVEL_C;
  return CPU_LEVEL_AVX2;
}

CPU_Level CPU_ReadLevel() { return CPU_PickLevel(std::getenv("ZQTX_SCALAR"), CPU_HasAVX2()); }

CPU_Level CPU_KernelLevel() {
  // Initialised once, even when several threads arrive together.
  static const CPU_Level level = CPU_ReadLevel();
  return level;
}

const char *CPU_LevelName(CPU_Level level) { return level == CPU_LEVEL_AVX2 ? "AVX2" : "C"; }

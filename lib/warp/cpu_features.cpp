/*
 * Settles the answer on the first call and caches it, so later changes to the environment variable
 * have no effect.
 */
#include "warp/cpu_features.h"

#include <cstdlib>

namespace vx {

bool HasAvx2() {
  static const bool has = [] {
    if (const char* off = std::getenv("VX_NO_AVX2"); off != nullptr && *off != '\0') return false;
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
  }();
  return has;
}

}  // namespace vx

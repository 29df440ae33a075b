// Hot loops built twice natively, for plain x86-64 and for AVX2, the one to run chosen when the
// program starts. Both do the same IEEE operations in the same order (no fused multiply-add, no
// reordered sums), only more lanes at a time, so they give the same bits, as WebAssembly does.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__)
#define NW_AVX2_BUILDS 1
// On a function's definition: a plain and an AVX2 copy, picked at start-up.
#define NW_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
// On a function only called where avx2Runs() holds.
#define NW_AVX2_ONLY __attribute__((target("avx2")))
#else
#define NW_AVX2_BUILDS 0
#define NW_VECTOR_CLONES
#define NW_AVX2_ONLY
#endif

namespace nw::signal {

// Whether this processor runs the AVX2 code; never in the builds without it.
inline bool avx2Runs() {
#if NW_AVX2_BUILDS
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

}  // namespace nw::signal

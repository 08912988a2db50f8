// Whether this build can use SSE (four-lane single precision, <xmmintrin.h>).
// x86-64 always has it; 32-bit x86 has it when compiled with -msse (GCC,
// Clang) or /arch:SSE or higher (MSVC). Elsewhere the vector kernels compile
// to calls of their scalar twins, and cpuid-less builds never choose the
// vector path (detectCpuFeatures reports no SSE there).
#pragma once

#include <cstdint>

#if defined(__SSE__) || defined(_M_X64) || defined(_M_AMD64) || \
    (defined(_M_IX86_FP) && _M_IX86_FP >= 1)
#define VEXA_HAVE_SSE 1
#else
#define VEXA_HAVE_SSE 0
#endif

namespace vexa {

// Aligned 16-byte loads and stores need this of every buffer they touch.
inline bool isAligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15u) == 0; }

}  // namespace vexa

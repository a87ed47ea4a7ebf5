// The x86 vector instructions, where the build targets an x86 processor; IRIS_HAVE_X86 says whether it does.
// Functions that use more than the baseline carry a target attribute and run only after CpuHasSsse3().
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define IRIS_HAVE_X86 1
#else
#define IRIS_HAVE_X86 0
#endif

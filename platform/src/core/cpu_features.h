// The instruction sets the pixel loops choose at run time, asked of the processor when a loop first
// needs to know: the compiler's own probe (__builtin_cpu_supports) runs a dozen cpuid instructions
// in a constructor of every module that uses it, at every start, and each one traps to the host
// in a virtual machine.
#pragma once

#if defined(__x86_64__)
#include <cpuid.h>

namespace platform::core {

// SSSE3 (leaf 1). Its registers are SSE's, which every x86-64 system saves.
inline bool HasSsse3() {
    static const bool has = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_SSSE3) != 0;
    }();
    return has;
}

// AVX-512 F, BW, VL and VBMI with BMI2 (leaf 7), and a system that saves the opmask and ZMM
// registers beside SSE's and AVX's (XCR0 bits 1, 2, 5, 6 and 7).
inline bool HasAvx512Permutes() {
    static const bool has = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_OSXSAVE) == 0) return false;
        unsigned low = 0, high = 0;
        __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        constexpr unsigned kSavedStates = 0xe6;
        if ((low & kSavedStates) != kSavedStates) return false;
        if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
        constexpr unsigned kLeaf7Ebx = bit_AVX512F | bit_AVX512BW | bit_AVX512VL | bit_BMI2;
        return (ebx & kLeaf7Ebx) == kLeaf7Ebx && (ecx & bit_AVX512VBMI) != 0;
    }();
    return has;
}

}  // namespace platform::core
#endif

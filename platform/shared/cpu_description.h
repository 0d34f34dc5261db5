// A one-line description of the processor for crash reports: its brand
// text and the instruction-set extensions it reports.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct cpuid_registers {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};
// Answers the CPUID instruction for a leaf (sub-leaf 0).
using cpuid_function = std::function<cpuid_registers(uint32_t leaf)>;

// The processor's CPUID, through the compiler's intrinsic.
cpuid_registers cpuid_of_this_processor(uint32_t leaf);

// "<model>, features: <feature> ..." or the model alone when no feature is
// reported; the model is "[unknown CPU model]" without the brand leaves.
// Thread-safe.
std::string describe_cpu(const cpuid_function& cpuid = cpuid_of_this_processor);

/*
 * Formats whatever register values the given callable returns, so the text can be built from the
 * real processor or from supplied values. Extended leaves are queried only after the highest one
 * is known; leaf 1 is read regardless.
 */
#include "platform/shared/cpu_description.h"

#include <cpuid.h>

#include <cstring>

cpuid_registers cpuid_of_this_processor(uint32_t leaf) {
    cpuid_registers r;
    __cpuid_count(leaf, 0, r.eax, r.ebx, r.ecx, r.edx);
    return r;
}

std::string describe_cpu(const cpuid_function& cpuid) {
    // Leaf 0x80000000 reports the highest extended leaf in eax. Reaching 0x80000004, the last
    // brand leaf, also covers 0x80000001 below.
    const bool extended = cpuid(0x80000000u).eax >= 0x80000004u;
    std::string model = "[unknown CPU model]";
    cpuid_registers ext1;
    if (extended) {
        char brand[49] = {};
        for (uint32_t i = 0; i < 3; ++i) {
            // Each leaf yields 16 characters in eax, ebx, ecx, edx order; i = 2 fills bytes 32 to
            // 47.
            const cpuid_registers r = cpuid(0x80000002u + i);
            std::memcpy(brand + 16 * i, &r.eax, 4);
            std::memcpy(brand + 16 * i + 4, &r.ebx, 4);
            std::memcpy(brand + 16 * i + 8, &r.ecx, 4);
            std::memcpy(brand + 16 * i + 12, &r.edx, 4);
        }
        // Copies all 48 bytes, padding zeros included, so the trimming must drop zeros as well as
        // spaces.
        model.assign(brand, 48);
        const auto trimmed = [](char c) { return c == ' ' || c == 0; };
        while (!model.empty() && trimmed(model.back()))
            model.pop_back();
        std::size_t first = 0;
        while (first < model.size() && trimmed(model[first]))
            ++first;
        model.erase(0, first);
        ext1 = cpuid(0x80000001u);
    }
    std::string features;
    const auto has = [](uint32_t reg, int bit) { return (reg >> bit) & 1u; };
    if (extended) {
        if (has(ext1.edx, 30))
            features += " 3DNow!ex";
        else if (has(ext1.edx, 31))
            features += " 3DNow!";
    }
    const cpuid_registers leaf1 = cpuid(1);
    const struct {
        uint32_t cpuid_registers::*reg;
        int bit;
        const char* name;
    } leaf1_features[] = {
        {&cpuid_registers::edx, 23, " MMX"},    {&cpuid_registers::edx, 25, " SSE"},
        {&cpuid_registers::edx, 26, " SSE2"},   {&cpuid_registers::ecx, 0, " SSE3"},
        {&cpuid_registers::ecx, 19, " SSE4.1"}, {&cpuid_registers::ecx, 20, " SSE4.2"},
        {&cpuid_registers::ecx, 28, " AVX"},
    };
    for (const auto& f : leaf1_features)
        if (has(leaf1.*f.reg, f.bit)) features += f.name;
    if (extended && has(ext1.ecx, 5)) features += " LZCNT";
    // Names carry their own leading space: "X" with MMX and SSE gives "X, features: MMX SSE".
    return features.empty() ? model : model + ", features:" + features;
}

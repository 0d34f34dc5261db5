/*
 * Feeds describe_cpu a made-up processor, a table of cpuid answers by leaf, and compares the whole
 * description text. Each case copies or builds a table and changes a few register bits. The last
 * test asks the real processor and only requires some text.
 */
#include "platform/shared/cpu_description.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace {

// A processor answering from a table; leaves it lacks answer zeros.
cpuid_function fake_cpu(std::map<uint32_t, cpuid_registers> leaves) {
    // The table is captured by value, so a processor already made does not change when the test
    // goes on editing its map.
    return [leaves](uint32_t leaf) {
        const auto found = leaves.find(leaf);
        return found == leaves.end() ? cpuid_registers{} : found->second;
    };
}

// The brand text spread over the three brand leaves, padded with blanks and
// zero bytes as processors do.
void put_brand(std::map<uint32_t, cpuid_registers>& leaves, const std::string& text) {
    // Three leaves of four 4-byte registers hold 48 bytes; a longer text would overrun the array.
    char brand[48] = {};
    std::memcpy(brand, text.data(), text.size());
    for (uint32_t i = 0; i < 3; ++i) {
        cpuid_registers r;
        std::memcpy(&r.eax, brand + 16 * i, 4);
        std::memcpy(&r.ebx, brand + 16 * i + 4, 4);
        std::memcpy(&r.ecx, brand + 16 * i + 8, 4);
        std::memcpy(&r.edx, brand + 16 * i + 12, 4);
        leaves[0x80000002u + i] = r;
    }
}

} // namespace

TEST(DescribeCpu, ModelAndFeaturesFromTheLeaves) {
    std::map<uint32_t, cpuid_registers> sse_only;
    // The highest extended leaf is the last brand leaf, just enough for the model to be read.
    sse_only[0x80000000u].eax = 0x80000004u;
    put_brand(sse_only, "   Test CPU @ 1.00GHz  ");
    sse_only[1].edx = (1u << 25) | (1u << 26);
    EXPECT_EQ(describe_cpu(fake_cpu(sse_only)), "Test CPU @ 1.00GHz, features: SSE SSE2");

    std::map<uint32_t, cpuid_registers> all = sse_only;
    all[1].edx |= 1u << 23;
    all[1].ecx = (1u << 0) | (1u << 19) | (1u << 20) | (1u << 28);
    // Both 3DNow! bits are set, but only the extended name is expected; the plain name appears
    // further down, where bit 31 stands alone.
    all[0x80000001u].edx = (1u << 30) | (1u << 31);
    all[0x80000001u].ecx = 1u << 5;
    EXPECT_EQ(describe_cpu(fake_cpu(all)),
              "Test CPU @ 1.00GHz, features: 3DNow!ex MMX SSE SSE2 SSE3 SSE4.1 SSE4.2 AVX LZCNT");

    std::map<uint32_t, cpuid_registers> old = all;
    // The brand leaves are still in the table, so the description must go by the reported highest
    // leaf. 3DNow!ex and LZCNT disappear along with the model.
    old[0x80000000u].eax = 0x80000001u; // no brand leaves: no extended features either
    EXPECT_EQ(describe_cpu(fake_cpu(old)),
              "[unknown CPU model], features: MMX SSE SSE2 SSE3 SSE4.1 SSE4.2 AVX");

    std::map<uint32_t, cpuid_registers> bare;
    bare[0x80000000u].eax = 0x80000008u;
    put_brand(bare, "Bare");
    bare[0x80000001u].edx = 1u << 31;
    EXPECT_EQ(describe_cpu(fake_cpu(bare)), "Bare, features: 3DNow!");
    // Without a single feature the ", features:" part is dropped as well.
    bare[0x80000001u].edx = 0;
    EXPECT_EQ(describe_cpu(fake_cpu(bare)), "Bare");
}

TEST(DescribeCpu, ThisProcessorHasAModel) {
    EXPECT_FALSE(describe_cpu().empty());
}

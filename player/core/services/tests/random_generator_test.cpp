/*
 * Tests the random generator and the MD5 hasher, both as bare objects and as registered services.
 * Random draws are compared with a std::mt19937 whose state is loaded by hand, and digests with
 * known values or with the digest of the same data hashed in one go. The core_services fixture
 * builds its own index from the registration list and creates objects through it. That shows the
 * difference in lifetime: every create gives a new generator, while the hasher is one shared
 * object.
 */
#include "player/core/services/random_generator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "player/core/services/md5_hasher.h"
#include "player/core/services/service_registry.h"

namespace {

// Plain objects for tests that need no registry.
using generator = service_impl_single_t<random_generator_impl>;
using hasher_object = service_impl_single_t<md5_hasher_impl>;

// A reference generator from the standard library, loaded with the state that
// the classic linear seeding gives: the standard's own generation and
// tempering then stand as the oracle.
std::mt19937 reference_seeded(uint32_t seed) {
    std::ostringstream state;
    uint32_t word = seed;
    for (int i = 0; i < 624; ++i) {
        state << word << ' ';
        // Unsigned multiplication wraps modulo 2^32, and the seeding rule relies on that. Seed 1
        // gives the words 1, 69069, 475559465 and so on.
        word *= 69069u;
    }
    state << 624; // the position: a new block is generated first
    std::mt19937 reference;
    std::istringstream in(state.str());
    in >> reference;
    return reference;
}

std::string hex(const md5_hasher_result& digest) {
    std::string text;
    // Two hex digits and the terminating zero. The %02x keeps a leading zero, so the byte 0x0a
    // becomes "0a".
    char buf[3];
    for (uint8_t byte : digest) {
        std::snprintf(buf, sizeof buf, "%02x", byte);
        text += buf;
    }
    return text;
}

TEST(MersenneTwister, UnseededDrawsAsIfSeededWith4357) {
    mersenne_twister_state state;
    std::mt19937 reference = reference_seeded(4357);
    // Past 624 words, so that the second block is checked too.
    for (int i = 0; i < 1500; ++i)
        ASSERT_EQ(mersenne_twister_next(state), reference()) << "draw " << i;
}

// Shows why reference_seeded is needed: std::mt19937 fills its state from a seed by another
// formula, so constructing it with 4357 gives a different sequence.
TEST(MersenneTwister, LinearSeedingIsNotTheStandardLibrarySeeding) {
    mersenne_twister_state state;
    mersenne_twister_seed(state, 4357);
    std::mt19937 standard(4357);
    EXPECT_NE(mersenne_twister_next(state), standard());
}

TEST(MersenneTwister, SeededStateFollowsTheSameRule) {
    // The largest seed makes the multiplication wrap at the first step: 0xFFFFFFFF * 69069 leaves
    // 4294898227. The 700 draws below again go past the first block of 624.
    for (uint32_t seed : {1u, 19650218u, 0xFFFFFFFFu}) {
        mersenne_twister_state state;
        mersenne_twister_seed(state, seed);
        std::mt19937 reference = reference_seeded(seed);
        for (int i = 0; i < 700; ++i)
            ASSERT_EQ(mersenne_twister_next(state), reference()) << seed;
    }
}

TEST(RandomGenerator, UnseededDrawScalesTheReference) {
    generator g;
    std::mt19937 reference = reference_seeded(4357);
    for (uint32_t bound : {2u, 10u, 1000u, 0x80000000u, 0xFFFFFFFFu}) {
        // Held in 64 bits so that the product cannot overflow. The upper half of the product maps
        // r onto 0 to bound - 1: with bound 10, r = 0x80000000 gives 5. Each bound uses up one
        // draw on both sides, which keeps the two sequences in step.
        const uint64_t r = reference();
        EXPECT_EQ(g.draw(bound), static_cast<uint32_t>((r * bound) >> 32)) << bound;
    }
}

TEST(RandomGenerator, EqualSeedsDrawEqualValues) {
    generator a, b, c;
    a.seed(12345);
    b.seed(12345);
    c.seed(54321);
    std::vector<uint32_t> da, db, dc;
    for (int i = 0; i < 100; ++i) {
        // A bound of 0x10000 amounts to taking the upper 16 bits of the raw word.
        da.push_back(a.draw(0x10000));
        db.push_back(b.draw(0x10000));
        dc.push_back(c.draw(0x10000));
    }
    EXPECT_EQ(da, db);
    EXPECT_NE(da, dc);
    for (uint32_t v : da)
        EXPECT_LT(v, 0x10000u);
}

TEST(RandomGenerator, ReseedingRestartsTheSequence) {
    generator g;
    g.seed(7);
    const uint32_t first = g.draw(0xFFFFFFFF);
    // Moves the state on, so the final comparison shows that seeding restarts the sequence and not
    // that the state stood still.
    g.draw(0xFFFFFFFF);
    g.seed(7);
    EXPECT_EQ(g.draw(0xFFFFFFFF), first);
}

// A bound of 0 is accepted and behaves like 1. In the scaling formula both products stay below
// 2^32, so the upper half is 0.
TEST(RandomGenerator, BoundsZeroAndOneAlwaysDrawZero) {
    generator g;
    g.seed(99);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(g.draw(1), 0u);
        ASSERT_EQ(g.draw(0), 0u);
    }
}

// Zero cannot serve as a seed under the linear rule, since every state word would be 0 and so
// would every draw. It asks for a varying seed instead, so two generators seeded with 0 are
// expected to differ.
TEST(RandomGenerator, SeedZeroTakesTheTimeStampCounter) {
    generator a, b;
    a.seed(0);
    std::vector<uint32_t> da;
    for (int i = 0; i < 8; ++i)
        da.push_back(a.draw(0xFFFFFFFF));
    b.seed(0);
    std::vector<uint32_t> db;
    for (int i = 0; i < 8; ++i)
        db.push_back(b.draw(0xFFFFFFFF));
    EXPECT_NE(da, db);
}

// The core's own registrations, found the way a component finds them.
class core_services : public ::testing::Test {
protected:
    void SetUp() override { index.build(service_factory_base::list_head(), 1); }
    // Creates instance 0 of the class after checking that it is registered exactly once. The
    // checks are EXPECT and not ASSERT because ASSERT needs a function that returns void.
    service_ptr create(const GUID& guid) {
        const service_class_ref cls = index.find(guid);
        EXPECT_EQ(service_class_index::count(cls), 1u);
        service_ptr out;
        EXPECT_TRUE(service_class_index::create(out, cls, 0));
        return out;
    }
    service_class_index index;
};

TEST_F(core_services, EveryCreateGivesAnIndependentGenerator) {
    // The cast is valid because the object was created from the GUID of this very class. The
    // temporary returned by create lives until the end of the statement, long enough for the typed
    // pointer to take over.
    service_ptr_t<random_generator_service> a =
        static_cast<random_generator_service*>(create(random_generator_service::class_guid).get_ptr());
    service_ptr_t<random_generator_service> b =
        static_cast<random_generator_service*>(create(random_generator_service::class_guid).get_ptr());
    ASSERT_NE(a, b);
    a->seed(5);
    b->seed(5);
    a->draw(100); // advancing one leaves the other where it was
    generator fresh;
    fresh.seed(5);
    // Had the two shared one state, b would now continue after a's draw and differ from the fresh
    // generator's first value.
    EXPECT_EQ(b->draw(0xFFFFFFFF), fresh.draw(0xFFFFFFFF));
}

TEST_F(core_services, GeneratorAnswersOnlyItsOwnClass) {
    service_ptr generator = create(random_generator_service::class_guid);
    service_ptr out;
    EXPECT_TRUE(generator->service_query(out, random_generator_service::class_guid));
    EXPECT_FALSE(generator->service_query(out, md5_hasher::class_guid));
}

TEST_F(core_services, Md5HasherIsOneObjectForTheProcess) {
    service_ptr a = create(md5_hasher::class_guid);
    service_ptr b = create(md5_hasher::class_guid);
    EXPECT_EQ(a, b);
    // The arrow calls release on the object itself, not on the pointer a, which still holds the
    // object afterwards.
    EXPECT_EQ(a->release(), 1); // its references do nothing
}

TEST_F(core_services, Md5HasherIsMadeOnceUnderConcurrentFirstUse) {
    // Sized before the threads start, so each thread writes its own slot without a lock and the
    // storage never moves. The raw pointers can outlive each thread's service_ptr because the
    // hasher is not destroyed with its references.
    std::vector<service_base*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // The index i is captured by value because the loop changes it while the threads are
        // running.
        threads.emplace_back([&, i] {
            service_ptr out;
            service_class_index::create(out, index.find(md5_hasher::class_guid), 0);
            seen[i] = out.get_ptr();
        });
    }
    for (auto& t : threads)
        t.join();
    for (service_base* object : seen)
        EXPECT_EQ(object, seen[0]);
}

struct digest_case {
    std::string input;
    const char* digest;
};

TEST(Md5Hasher, KnownDigests) {
    const digest_case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // One hasher serves every case, so nothing may carry over from one process_single call to the
    // next. The 80-digit input is longer than a 64-byte block and covers the step to a second one.
    hasher_object hasher;
    for (const auto& c : cases)
        EXPECT_EQ(hex(hasher.process_single(c.input.data(), c.input.size())), c.digest);
}

TEST(Md5Hasher, ResultLeavesTheStateForMoreBytes) {
    hasher_object hasher;
    md5_hasher_state state;
    hasher.initialize(state);
    hasher.process(state, "a", 1);
    EXPECT_EQ(hex(hasher.get_result(state)), "0cc175b9c0f1b6a831c399e269772661");
    // Asking twice must give the same digest, so the final padding may not end up in the caller's
    // state. The later "bc" then continues from "a" and gives the digest of "abc".
    EXPECT_EQ(hex(hasher.get_result(state)), "0cc175b9c0f1b6a831c399e269772661");
    hasher.process(state, "bc", 2);
    EXPECT_EQ(hex(hasher.get_result(state)), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5Hasher, PiecesAcrossBlockBoundariesGiveTheWholeDigest) {
    hasher_object hasher;
    const std::string data(200, 'x');
    const md5_hasher_result whole = hasher.process_single(data.data(), data.size());
    // The cuts lie around the 64-byte block: 63 leaves it one byte short, 64 fills it and 65
    // starts the next. With a cut of 1, the second piece of 199 bytes first supplies the missing
    // 63, then two whole blocks, and leaves 8 bytes over.
    for (std::size_t cut : {1u, 55u, 56u, 63u, 64u, 65u, 128u}) {
        md5_hasher_state state;
        hasher.initialize(state);
        hasher.process(state, data.data(), cut);
        hasher.process(state, data.data() + cut, data.size() - cut);
        EXPECT_EQ(hasher.get_result(state), whole) << cut;
    }
}

} // namespace

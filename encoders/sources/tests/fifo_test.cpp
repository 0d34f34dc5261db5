// The frame buffer between decoders and readers.
#include "encoders/sources/fifo.h"

#include <gtest/gtest.h>

namespace {

// Pins down how frames move through the buffer: reserve makes room, commit adds written frames and
// consume drops read ones, while the indices and storage_size count elements, not frames.
TEST(Fifo, ReserveOnAnEmptyFifoResetsItsIndices) {
    FIFO<uint8_t> fifo;
    fifo.set_unit(4);
    fifo.reserve(10);
    fifo.commit(10);
    fifo.consume(10);
    EXPECT_EQ(fifo.count(), 0u);
    // 10 frames of 4 elements each.
    EXPECT_EQ(fifo.read_index(), 40u);
    fifo.reserve(2);
    EXPECT_EQ(fifo.read_index(), 0u);
    EXPECT_EQ(fifo.write_index(), 0u);
}

TEST(Fifo, ReserveMovesLiveFramesToTheFrontAndGrowsExactly) {
    FIFO<int32_t> fifo;
    fifo.set_unit(2);
    EXPECT_EQ(fifo.storage_size(), 256u);
    fifo.reserve(3);
    for (int i = 0; i < 6; ++i)
        fifo.write_ptr()[i] = i;
    fifo.commit(3);
    fifo.consume(1);
    fifo.reserve(200);
    EXPECT_EQ(fifo.read_index(), 0u);
    EXPECT_EQ(fifo.count(), 2u);
    EXPECT_EQ(fifo.read_ptr()[0], 2);
    EXPECT_EQ(fifo.read_ptr()[3], 5);
    // The 2 live frames keep 4 elements and 200 new frames add 400; nothing is rounded up.
    EXPECT_EQ(fifo.storage_size(), 4u + 400u);
    EXPECT_EQ(fifo.read_ptr()[300], 0); // grown elements are zero
}

TEST(Fifo, ClearDropsEverything) {
    FIFO<uint8_t> fifo;
    fifo.reserve(5);
    fifo.commit(5);
    EXPECT_EQ(fifo.consume(2), 2u);
    fifo.clear();
    EXPECT_EQ(fifo.count(), 0u);
    EXPECT_EQ(fifo.write_index(), 0u);
}

} // namespace

// The AAC scaler's fixed tables: each codebook is a complete prefix code of
// the right size, the band tables have the right band counts and ends, and,
// where the table data the source was generated from is at hand (beside the
// source tree, or named by TAM_AAC_TABLE_DATA), every entry equals it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "player/tools/gain/aac_scaler.h"

using namespace lossless_gain;

namespace {

// Each size is the number of values a line can take, raised to the lines in a symbol: 3^4 = 81 for
// books 1 to 4, 9^2 = 81 for 5 and 6, then 8^2 = 64, 13^2 = 169 and 17^2 = 289.
constexpr std::size_t spectral_sizes[11] = {81, 81, 81, 81, 81, 81, 64, 64, 169, 169, 289};

// The scale factor book comes first, so position 0 is that book and positions 1 to 11 equal the
// spectral codebook numbers. The pointers refer into t, which has to outlive the list.
std::vector<const aac_huffman_table*> allCodebooks(const aac_tables& t) {
    std::vector<const aac_huffman_table*> out{&t.scalefactor};
    for (const auto& table : t.spectral)
        out.push_back(&table);
    return out;
}

std::filesystem::path dataFolder() {
    // The variable wins whenever it is set, even if it names a folder that does not exist.
    if (const char* named = std::getenv("TAM_AAC_TABLE_DATA")) return named;
    return std::filesystem::path(TAM_SOURCE_DIR) / ".." / "shared" / "data" / "aac-tables";
}

// The data lines of a table file, split at spaces.
std::vector<std::vector<std::string>> rows(const std::string& name) {
    // A file that cannot be opened gives no rows and no error here, so callers have to check the
    // number of rows before they index into them.
    std::ifstream in(dataFolder() / name);
    std::vector<std::vector<std::string>> out;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::vector<std::string> row;
        for (std::string w; words >> w;)
            row.push_back(w);
        out.push_back(row);
    }
    return out;
}

} // namespace

TEST(AacTables, EveryCodebookIsACompletePrefixCodeOfItsSize) {
    const aac_tables& t = aac_standard_tables();
    ASSERT_EQ(t.scalefactor.count, 121u);
    for (int cb = 0; cb < 11; ++cb)
        EXPECT_EQ(t.spectral[cb].count, spectral_sizes[cb]) << "codebook " << cb + 1;
    int book = 0;
    for (const aac_huffman_table* table : allCodebooks(t)) {
        // Kraft sum in units of 2^-32: exactly 2^32 for a complete code.
        uint64_t kraft = 0;
        // The length limits are asserted before they are used as shift counts. A code of n bits
        // adds 2^(32-n), so the one-bit code alone fills half of the total, 2^31.
        for (std::size_t i = 0; i < table->count; ++i) {
            const auto& c = table->codes[i];
            ASSERT_GE(c.bits, 1) << book << " " << i;
            ASSERT_LE(c.bits, book == 0 ? 19 : 16) << book << " " << i;
            // No bits may be set above the code's stated length, or the prefix comparison below
            // would compare wrong values.
            ASSERT_EQ(c.code >> c.bits, 0u) << book << " " << i;
            kraft += uint64_t(1) << (32 - c.bits);
        }
        EXPECT_EQ(kraft, uint64_t(1) << 32) << "codebook " << book;
        // The sum alone does not show that codes are distinct, so every pair is compared too. The
        // shorter code is matched against the top bits of the longer; for equal lengths the shift
        // is 0 and the test finds duplicates.
        for (std::size_t i = 0; i < table->count; ++i)
            for (std::size_t j = 0; j < table->count; ++j) {
                if (i == j) continue;
                const auto& a = table->codes[i];
                const auto& b = table->codes[j];
                // The pair comes round again with i and j exchanged, so skipping it here loses
                // nothing.
                if (a.bits > b.bits) continue;
                ASSERT_NE(b.code >> (b.bits - a.bits), a.code)
                    << "codebook " << book << ": " << i << " prefixes " << j;
            }
        ++book;
    }
    // The zero difference of the scale factors is the one-bit code 0.
    EXPECT_EQ(t.scalefactor.codes[60].bits, 1);
    EXPECT_EQ(t.scalefactor.codes[60].code, 0u);
}

TEST(AacTables, BandTablesHaveTheirCountsAndEnds) {
    const aac_tables& t = aac_standard_tables();
    for (int index = 0; index < 12; ++index) {
        const struct {
            const uint16_t* offsets;
            unsigned bands;
            unsigned end;
        } kinds[] = {{t.swb_offset_long[index], aac_long_band_count[index], 1024},
                     {t.swb_offset_short[index], aac_short_band_count[index], 128}};
        // A table for n bands holds n + 1 offsets, the last being the end of the window: 1024
        // lines for long and 128 for short.
        for (const auto& k : kinds) {
            ASSERT_NE(k.offsets, nullptr) << index;
            EXPECT_EQ(k.offsets[0], 0) << index;
            for (unsigned b = 0; b < k.bands; ++b) {
                EXPECT_LT(k.offsets[b], k.offsets[b + 1]) << index << " " << b;
                // Bands start on multiples of four, so a codebook that codes four lines at a time
                // fills each band with whole symbols.
                EXPECT_EQ(k.offsets[b] % 4, 0) << index << " " << b;
            }
            EXPECT_EQ(k.offsets[k.bands], k.end) << index;
        }
        ASSERT_NE(t.pred_sfb_max, nullptr);
        EXPECT_LE(t.pred_sfb_max[index], aac_long_band_count[index]);
    }
    // The loop above takes its band counts from the source, so it shows only that counts and
    // offsets agree. These literal values pin the counts themselves; index 4, for example, has 49
    // long bands, which is why a max_sfb of 50 is refused at 44100 Hz.
    const unsigned longCounts[12] = {41, 41, 47, 49, 49, 51, 47, 47, 43, 43, 43, 40};
    const unsigned shortCounts[12] = {12, 12, 12, 14, 14, 14, 15, 15, 15, 15, 15, 15};
    const unsigned predicted[12] = {33, 33, 38, 40, 40, 40, 41, 41, 37, 37, 37, 34};
    for (int index = 0; index < 12; ++index) {
        EXPECT_EQ(aac_long_band_count[index], longCounts[index]);
        EXPECT_EQ(aac_short_band_count[index], shortCounts[index]);
        EXPECT_EQ(t.pred_sfb_max[index], predicted[index]);
    }
}

TEST(AacTables, SourceEqualsTheTableData) {
    // This one file stands for the whole folder. If it is there but another is missing, the row
    // count checks fail instead of skipping the test.
    if (!std::filesystem::exists(dataFolder() / "scalefactor.txt"))
        GTEST_SKIP() << "no table data at " << dataFolder();
    const aac_tables& t = aac_standard_tables();
    // Columns are index, code length, code in hexadecimal and then the decoded values. An ASSERT
    // in here leaves only this lambda, so the remaining tables are still compared.
    const auto compare = [](const aac_huffman_table& table, const std::string& name, unsigned dimension,
                            bool isSigned, unsigned lav) {
        const auto data = rows(name);
        ASSERT_EQ(data.size(), table.count) << name;
        for (std::size_t i = 0; i < data.size(); ++i) {
            ASSERT_EQ(std::stoul(data[i][0]), i) << name;
            EXPECT_EQ(table.codes[i].bits, std::stoul(data[i][1])) << name << " " << i;
            EXPECT_EQ(table.codes[i].code, std::stoul(data[i][2], nullptr, 16)) << name << " " << i;
            // Dimension 0 marks the scale factor book, whose rows have no value columns to check.
            if (dimension == 0) continue;
            // The values are the digits of the index, most significant
            // first, as the walk works them out.
            ASSERT_EQ(data[i].size(), 3 + dimension) << name << " " << i;
            // Signed books run from -lav to lav, unsigned ones from 0 to lav. Index 40 of book 1
            // has base 3 and digits 1111, which become four zeros; index 33 of book 3 has digits
            // 1020 and keeps them.
            const unsigned base = isSigned ? 2 * lav + 1 : lav + 1;
            unsigned rest = static_cast<unsigned>(i);
            // The remainder gives the least significant digit first, so the columns are filled
            // from the last back to the first.
            for (unsigned k = dimension; k-- > 0;) {
                const int digit = static_cast<int>(rest % base) - (isSigned ? static_cast<int>(lav) : 0);
                rest /= base;
                EXPECT_EQ(std::stoi(data[i][3 + k]), digit) << name << " " << i << " " << k;
            }
        }
    };
    compare(t.scalefactor, "scalefactor.txt", 0, false, 0);
    // The largest absolute value in each codebook, which sets the number base used above. The 16
    // of book 11 doubles as its escape mark.
    const unsigned lav[11] = {1, 1, 2, 2, 4, 4, 7, 7, 12, 12, 16};
    for (int cb = 1; cb <= 11; ++cb) {
        char name[32];
        std::snprintf(name, sizeof name, "spectral-%02d.txt", cb);
        compare(t.spectral[cb - 1], name, cb <= 4 ? 4 : 2, cb == 1 || cb == 2 || cb == 5 || cb == 6,
                lav[cb - 1]);
    }
    const auto bands = rows("swb-offsets.txt");
    // Twelve sampling indexes with a long and a short table each make 24 rows.
    ASSERT_EQ(bands.size(), 24u);
    for (const auto& row : bands) {
        const int index = std::stoi(row[1]);
        const uint16_t* offsets = row[0] == "long" ? t.swb_offset_long[index] : t.swb_offset_short[index];
        // The offsets start in the fourth column, hence k - 3; the third column is not read here.
        for (std::size_t k = 3; k < row.size(); ++k)
            EXPECT_EQ(offsets[k - 3], std::stoul(row[k])) << row[0] << " " << index << " " << k - 3;
    }
    const auto pred = rows("pred-sfb-max.txt");
    ASSERT_EQ(pred.size(), 1u);
    ASSERT_EQ(pred[0].size(), 12u);
    for (int index = 0; index < 12; ++index)
        EXPECT_EQ(t.pred_sfb_max[index], std::stoul(pred[0][index]));
}

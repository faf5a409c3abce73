#include "link/frames.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

class Crc32 : public ::testing::Test {};

TEST_F(Crc32, CheckValue) {
    const u8 digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(crc32_update(0, digits, 9), 0xCBF43926u);
    EXPECT_EQ(crc32_update(0, digits, 0), 0u);
}

// Feeding a buffer in two pieces, the second starting from the first one's
// result, gives the CRC of the whole, wherever it is cut.
TEST_F(Crc32, ContinuesAcrossPieces) {
    std::mt19937 rng(5);
    std::vector<u8> bytes(5000);
    for (u8& b : bytes) {
        b = u8(rng());
    }
    u32 whole = crc32_update(0, bytes.data(), u32(bytes.size()));
    for (u32 cut : {0u, 1u, 9u, 255u, 256u, 4099u, 4999u, 5000u}) {
        u32 first = crc32_update(0, bytes.data(), cut);
        EXPECT_EQ(crc32_update(first, bytes.data() + cut, u32(bytes.size()) - cut), whole) << cut;
    }
}

// Eight bytes a step give what one bit at a time gives, for every length
// and wherever the bytes start.
TEST_F(Crc32, AgreesWithTheBitwiseDefinition) {
    std::mt19937 rng(9);
    std::vector<u8> bytes(100);
    for (u8& b : bytes) {
        b = u8(rng());
    }
    for (u32 start = 0; start < 8; ++start) {
        for (u32 count = 0; start + count <= bytes.size(); ++count) {
            u32 bitwise = 0xFFFFFFFFu;
            for (u32 i = 0; i < count; ++i) {
                bitwise ^= bytes[start + i];
                for (int k = 0; k < 8; ++k) {
                    bitwise = (bitwise & 1) ? (bitwise >> 1) ^ 0xEDB88320u : bitwise >> 1;
                }
            }
            ASSERT_EQ(crc32_update(0, bytes.data() + start, count), ~bitwise)
                << start << " " << count;
        }
    }
}

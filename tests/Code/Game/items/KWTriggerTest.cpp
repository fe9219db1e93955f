// The map trigger record: its size from the presence mask, and reading it only when the
// bytes at hand hold all of it.
#include "Code/Game/items/KWTrigger.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A record whose present fields are the words 1, 2, 3, ... in order after the 48-byte head.
std::vector<uint8_t> Record(uint32_t config, size_t size)
{
    std::vector<uint8_t> bytes(size, 0);
    bytes[0] = 7;
    std::memcpy(bytes.data() + 8, &config, 4);
    for (size_t at = 48, word = 1; at + 4 <= size; at += 4, ++word) {
        const uint32_t w = uint32_t(word);
        std::memcpy(bytes.data() + at, &w, 4);
    }
    return bytes;
}

TEST(TriggerRecord, SizeFollowsThePresenceMaskAndOnlyAWholeRecordIsRead)
{
    using R = KWTriggerRecord;
    const struct {
        uint32_t config;
        size_t size;
    } cases[] = {
        {0, 48},
        {0x3, 56},                                   // two parameter words
        {0x101, 56},                                 // a parameter word and a link message
        {0x10000, 52},                               // a link target
        {R::kHasItem, 52},                           // the entity
        {R::kHasItem | R::kHasFile, 56},             // the entity and the file code
        {R::kHasFile, 48},                           // a file code only with an item
        {R::kHasColour, 52},
        {0xFFFFFF | R::kHasItem | R::kHasFile | R::kHasColour, 48 + 4 * 27},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.config);
        EXPECT_EQ(R::SizeFor(c.config), c.size);
        const std::vector<uint8_t> bytes = Record(c.config, c.size);
        KWTriggerRecord out;
        ASSERT_TRUE(R::Decode(bytes.data(), c.size, out));
        EXPECT_EQ(out.m_ClassIndex, 7);
        EXPECT_EQ(out.m_Config, c.config);
        EXPECT_FALSE(R::Decode(bytes.data(), c.size - 1, out)) << "one byte short";
    }
    // The item's words come last but for the colour: entity, file code, colour.
    const uint32_t all = 0x1 | R::kHasItem | R::kHasFile | R::kHasColour;
    const std::vector<uint8_t> bytes = Record(all, 64);
    KWTriggerRecord out;
    ASSERT_TRUE(R::Decode(bytes.data(), bytes.size(), out));
    EXPECT_EQ(out.m_Parameters[0], 1u);
    EXPECT_EQ(out.m_Entity, 2);
    EXPECT_EQ(out.m_File, 3u);
    EXPECT_EQ(out.m_Colour, 4u);

    EXPECT_FALSE(R::Decode(nullptr, 100, out));
    EXPECT_FALSE(R::Decode(bytes.data(), 47, out)) << "shorter than the head";
}

}  // namespace

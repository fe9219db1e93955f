#pragma once
// Builds self-relative offset tables as loaded data holds them:
// {int32 count, int32 entry[count]} followed by the blocks, each {uint32 value, data}.
// An entry holds the distance in bytes from the entry itself to its block (0: none).
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

class OffsetTableBuilder {
public:
    // A block with its first value and data; std::nullopt makes an empty entry.
    OffsetTableBuilder& Block(uint32_t value, std::vector<uint8_t> data = {})
    {
        m_Blocks.push_back(Entry{value, std::move(data)});
        return *this;
    }
    OffsetTableBuilder& Empty()
    {
        m_Blocks.push_back(std::nullopt);
        return *this;
    }
    // Overrides the stored offset of entry n (for malformed tables).
    OffsetTableBuilder& RawOffset(int n, int32_t offset)
    {
        m_Raw.push_back({n, offset});
        return *this;
    }
    // Overrides the count word.
    OffsetTableBuilder& RawCount(int32_t count)
    {
        m_Count = count;
        return *this;
    }

    std::vector<uint8_t> Build() const
    {
        const size_t n = m_Blocks.size();
        std::vector<uint8_t> out(4 + 4 * n);
        Put(out, 0, m_Count ? *m_Count : static_cast<int32_t>(n));
        for (size_t i = 0; i < n; ++i) {
            if (!m_Blocks[i]) continue;
            const size_t at = out.size();
            Put(out, 4 + 4 * i, static_cast<int32_t>(at - (4 + 4 * i)));
            out.resize(at + 4 + m_Blocks[i]->data.size());
            Put(out, at, static_cast<int32_t>(m_Blocks[i]->value));
            if (!m_Blocks[i]->data.empty())
                std::memcpy(out.data() + at + 4, m_Blocks[i]->data.data(), m_Blocks[i]->data.size());
        }
        for (auto [i, offset] : m_Raw) Put(out, 4 + 4 * static_cast<size_t>(i), offset);
        return out;
    }

private:
    struct Entry {
        uint32_t value;
        std::vector<uint8_t> data;
    };
    static void Put(std::vector<uint8_t>& out, size_t at, int32_t v) { std::memcpy(out.data() + at, &v, 4); }

    std::vector<std::optional<Entry>> m_Blocks;
    std::vector<std::pair<int, int32_t>> m_Raw;
    std::optional<int32_t> m_Count;
};

#pragma once
// Builds a map's trigger table as the map holds it (little-endian, offsets
// self-relative): a 16-byte header {count, offset from +4 of the entry array, 0, offset
// from +12 of the class list}, the 8-byte entries {offset of the record from the entry,
// present word (negative: present)}, the 16-byte class-list entries {class-table row, 0,
// 0, 0}, then the records: a 48-byte head {u16 class-list index, u16 0, state,
// configuration mask, position, rotation, 12 zero bytes} and the present fields in mask
// order (parameters, link messages, link targets, entity, file, colour).
#include "Kordwell/core/HashCode.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace TestSupport {

// A trigger record, described field by field: TriggerSpec().Row(6).State(4).Param(0, 3).
struct TriggerSpec {
    TriggerSpec& Row(uint32_t v) { return row = v, *this; }
    TriggerSpec& State(uint32_t v) { return state = v, *this; }
    TriggerSpec& At(float x, float y, float z) { return position[0] = x, position[1] = y, position[2] = z, *this; }
    TriggerSpec& Rotation(float x, float y, float z)
    {
        return rotation[0] = x, rotation[1] = y, rotation[2] = z, *this;
    }
    TriggerSpec& Param(int i, uint32_t v) { return parameters[i] = v, *this; }
    TriggerSpec& Message(int i, int32_t v) { return messages[i] = v, *this; }
    TriggerSpec& Target(int i, int32_t v) { return targets[i] = v, *this; }
    TriggerSpec& Entity(int32_t v) { return entity = v, *this; }
    TriggerSpec& File(HashCode v) { return file = v, *this; }
    TriggerSpec& Colour(uint32_t v) { return colour = v, *this; }
    TriggerSpec& Absent() { return present = false, *this; }

    uint32_t row = 0;  // class-table row (the builder adds the class-list entry)
    uint32_t state = 0;
    float position[3] = {};
    float rotation[3] = {};
    std::map<int, uint32_t> parameters;  // present parameter words by index
    std::map<int, int32_t> messages;     // present link messages by link
    std::map<int, int32_t> targets;      // present link targets (map indices) by link
    std::optional<int32_t> entity;
    std::optional<HashCode> file;        // written only with an entity
    std::optional<uint32_t> colour;
    bool present = true;                 // false: an absent entry (present word 0)
};

class TriggerTableBuilder {
public:
    static constexpr size_t kHeaderSize = 16, kEntrySize = 8, kClassEntrySize = 16, kHeadSize = 48;

    // Appends a trigger; returns its map index.
    int Add(const TriggerSpec& spec);
    // The configuration mask a TriggerSpec's present fields give.
    static uint32_t ConfigOf(const TriggerSpec& spec);
    // The table's bytes. Layout: header, entries, class list, records in order.
    std::vector<uint8_t> Build() const;
    // Byte offsets inside Build()'s result, for tests that damage a table.
    size_t EntryOffset(int i) const { return kHeaderSize + kEntrySize * size_t(i); }
    size_t ClassListOffset() const { return kHeaderSize + kEntrySize * m_Triggers.size(); }
    size_t RecordOffset(int i) const;

    const std::vector<TriggerSpec>& Triggers() const { return m_Triggers; }

private:
    std::vector<uint8_t> Record(const TriggerSpec& spec, uint16_t classIndex) const;
    // The class-list index of each trigger and the rows of the list.
    void ClassList(std::vector<uint16_t>& indices, std::vector<uint32_t>& rows) const;

    std::vector<TriggerSpec> m_Triggers;
};

}  // namespace TestSupport

/*
 * Lays out a trigger table as bytes from the collected specs. Build sizes the header, entries and
 * class list first, then appends each record and points its reserved entry at it. ConfigOf and
 * Record must agree on which fields are present and in what order, because the mask describes the
 * words after the head. RecordOffset repeats the same layout sum, so a change to one belongs in
 * the other too.
 */
#include "tests/support/TriggerTableBuilder.h"

#include <algorithm>
#include <cstring>

namespace TestSupport {

namespace {

void Put(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    // Shifting writes the low byte first on any host; the four bytes must already exist in the
    // vector.
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

void Append(std::vector<uint8_t>& out, uint32_t v)
{
    out.resize(out.size() + 4);
    Put(out, out.size() - 4, v);
}

uint32_t Bits(float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

}  // namespace

int TriggerTableBuilder::Add(const TriggerSpec& spec)
{
    m_Triggers.push_back(spec);
    return int(m_Triggers.size()) - 1;
}

uint32_t TriggerTableBuilder::ConfigOf(const TriggerSpec& s)
{
    // Parameter 0, message 1 and target 0 give 0x1 | 0x200 | 0x10000 = 0x10201. Parameter and
    // message indices must stay below 8: parameter 8 would set the bit of message 0.
    uint32_t mask = 0;
    for (const auto& p : s.parameters) mask |= 1u << p.first;
    for (const auto& p : s.messages) mask |= 0x100u << p.first;
    for (const auto& p : s.targets) mask |= 0x10000u << p.first;
    if (s.entity) mask |= 0x1000000u;
    if (s.entity && s.file) mask |= 0x2000000u;
    if (s.colour) mask |= 0x10000000u;
    return mask;
}

void TriggerTableBuilder::ClassList(std::vector<uint16_t>& indices, std::vector<uint32_t>& rows) const
{
    for (const TriggerSpec& s : m_Triggers) {
        // Equal rows share one list entry, in order of first use: rows 6, 4, 6 give the list {6,
        // 4} and the indices 0, 1, 0.
        auto it = std::find(rows.begin(), rows.end(), s.row);
        if (it == rows.end()) it = rows.insert(rows.end(), s.row);
        indices.push_back(uint16_t(it - rows.begin()));
    }
}

std::vector<uint8_t> TriggerTableBuilder::Record(const TriggerSpec& s, uint16_t classIndex) const
{
    // The vector starts zeroed, which supplies bytes 2-3 and the last 12 bytes of the head.
    std::vector<uint8_t> r(kHeadSize);
    r[0] = uint8_t(classIndex);
    r[1] = uint8_t(classIndex >> 8);
    Put(r, 4, s.state);
    Put(r, 8, ConfigOf(s));
    for (int i = 0; i < 3; ++i) {
        Put(r, 12 + 4 * size_t(i), Bits(s.position[i]));
        Put(r, 24 + 4 * size_t(i), Bits(s.rotation[i]));
    }
    // The maps iterate by rising index, so the words follow the mask's bit order whatever order
    // the test set them in.
    for (const auto& p : s.parameters) Append(r, p.second);
    for (const auto& p : s.messages) Append(r, uint32_t(p.second));
    for (const auto& p : s.targets) Append(r, uint32_t(p.second));
    if (s.entity) {
        Append(r, uint32_t(*s.entity));
        if (s.file) Append(r, *s.file);
    }
    if (s.colour) Append(r, *s.colour);
    return r;
}

size_t TriggerTableBuilder::RecordOffset(int i) const
{
    std::vector<uint16_t> indices;
    std::vector<uint32_t> rows;
    ClassList(indices, rows);
    size_t at = ClassListOffset() + kClassEntrySize * rows.size();
    for (int k = 0; k < i; ++k) at += Record(m_Triggers[size_t(k)], indices[size_t(k)]).size();
    return at;
}

std::vector<uint8_t> TriggerTableBuilder::Build() const
{
    std::vector<uint16_t> indices;
    std::vector<uint32_t> rows;
    ClassList(indices, rows);
    const size_t classList = ClassListOffset();
    std::vector<uint8_t> out(classList + kClassEntrySize * rows.size());
    Put(out, 0, uint32_t(m_Triggers.size()));
    // Offsets count from the field that holds them: the entries at 16 are 12 from +4, and with two
    // triggers the class list at 32 is 20 from +12.
    Put(out, 4, uint32_t(kHeaderSize - 4));
    Put(out, 12, uint32_t(classList - 12));
    for (size_t c = 0; c < rows.size(); ++c) Put(out, classList + kClassEntrySize * c, rows[c]);
    for (size_t i = 0; i < m_Triggers.size(); ++i) {
        const std::vector<uint8_t> record = Record(m_Triggers[i], indices[i]);
        const size_t entry = EntryOffset(int(i));
        if (m_Triggers[i].present) {
            // The record lands at the current end of the table, so the entry is written before the
            // insert. An absent trigger keeps a zero entry but its record is still appended, which
            // keeps RecordOffset right for those after it.
            Put(out, entry, uint32_t(out.size() - entry));
            Put(out, entry + 4, 0x80000000u);
        }
        out.insert(out.end(), record.begin(), record.end());
    }
    return out;
}

}  // namespace TestSupport

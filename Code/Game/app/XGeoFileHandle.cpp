/*
 * Leads from a {file, entity} pair to the bytes of the entity's data object inside the loaded
 * file. Open comes first: it stores the two codes and sets m_Bound, without which the lookups find
 * nothing. The handle keeps no pointer into the file; each call goes through Image() and finds the
 * entry again, so a file that is no longer loaded reads as absent. Item lists are read through
 * GetItem and keyed tables through FindKeyed. The returned pointers lead into the file's own
 * memory, so they must not be used after the file is released.
 */
#include "Code/Game/app/XGeoFileHandle.h"

#include "Kordwell/core/KWOffsetTable.h"
#include "Kordwell/core/KWWideString.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"

#include <cstring>

namespace {

// memcpy allows a word at any alignment; the value is taken in the machine's byte order.
uint32_t ReadWord(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The target of a self-relative offset word, null for 0 or outside the extent (at
// least `size` bytes must follow it).
const uint8_t* Resolve(const uint8_t* field, const KWDataExtent& extent, size_t size)
{
    // The offset is signed and counts from the field's own address: a field at 0x100 holding 0x20
    // leads to 0x120, one holding -0x20 leads to 0xE0.
    const int32_t offset = int32_t(ReadWord(field));
    if (offset == 0) return nullptr;
    const intptr_t target = reinterpret_cast<intptr_t>(field) + offset;
    const intptr_t lo = reinterpret_cast<intptr_t>(extent.begin), hi = reinterpret_cast<intptr_t>(extent.end);
    // The order matters: once target is known not to pass hi, the difference is not negative and
    // the cast to size_t keeps its value. The pointer is formed only after these integer checks.
    if (target < lo || target > hi || size_t(hi - target) < size) return nullptr;
    return static_cast<const uint8_t*>(extent.begin) + (target - lo);
}

}  // namespace

bool XGeoFileHandle::PartExtent(const KWGeoFileHeader* header, const KWGeoTableEntry* entry, KWDataExtent& out)
{
    KWGeoPartInfo info{};
    if (!header->GetPartInfo(entry->PartIndex(), true, &info)) return false;
    // The size runs from m_Start to m_ResidentEnd and is applied at m_Data: a start of 0x1000 and
    // a resident end of 0x1800 give 0x800 bytes.
    out = {info.m_Data, info.m_Data + (info.m_ResidentEnd - info.m_Start)};
    return true;
}

KWGeoFileHeader* XGeoFileHandle::Image() const
{
    // m_File keeps its code after Release, so this test is what stops an unbound handle from
    // reaching the file.
    if (!m_Bound) return nullptr;
    KWGeoFile* file = GetGeoFile(m_File);
    return file ? file->GetImage() : nullptr;
}

bool XGeoFileHandle::Open(HashCode file, HashCode entity, bool load)
{
    // An earlier binding is overwritten here, not released, so a handle that loaded a file needs
    // Release before it is opened again.
    m_File = file;
    m_Entity = entity;
    m_AlreadyLoaded = 0;
    m_Bound = 0;
    KWGeoFile* object = GetGeoFile(file);
    if (object && object->GetImage()) {
        m_AlreadyLoaded = 1;
        m_Bound = 1;
    } else if (load) {
        // m_AlreadyLoaded stays 0 on this path, which is what makes Release give the file back.
        object = LoadGeoFile(file, false, 0);
        if (object && object->GetImage()) m_Bound = 1;
    } else {
        return false;
    }
    // A file without the entity leaves the handle bound although the answer is false, so Release
    // can still be due after a failed Open.
    KWGeoFileHeader* image = Image();
    return image && image->FindType20Entry(entity);
}

void XGeoFileHandle::Release()
{
    // A file that was loaded before Open is left to its other users. A second Release finds
    // m_Bound at 0 and does nothing.
    if (!m_Bound || m_AlreadyLoaded) return;
    ReleaseGeoFileByHash(m_File, true);
    m_Bound = 0;
}

const uint8_t* XGeoFileHandle::GetEntityRecord() const
{
    const KWGeoFileHeader* image = Image();
    const KWGeoTableEntry* entry = image ? image->FindType20Entry(m_Entity) : nullptr;
    return entry ? entry->Target<const uint8_t>() : nullptr;
}

const uint8_t* XGeoFileHandle::GetEntityRecord(size_t& room) const
{
    room = 0;
    const KWGeoFileHeader* image = Image();
    const KWGeoTableEntry* entry = image ? image->FindType20Entry(m_Entity) : nullptr;
    const auto* record = entry ? entry->Target<const uint8_t>() : nullptr;
    KWDataExtent part{nullptr, nullptr};
    if (!record || !PartExtent(image, entry, part)) return nullptr;
    // At least one byte must remain, so the subtraction below cannot wrap and room is 1 or more on
    // success.
    if (!part.Contains(record, 1)) return nullptr;
    room = size_t(reinterpret_cast<uintptr_t>(part.end) - reinterpret_cast<uintptr_t>(record));
    return record;
}

const uint8_t* XGeoFileHandle::GetItem(int32_t index, int32_t& count) const
{
    // With -1 set first, a missing item can be told from one that exists with 0 records.
    count = -1;
    const KWGeoFileHeader* image = Image();
    const KWGeoTableEntry* entry = image ? image->FindType20Entry(m_Entity) : nullptr;
    const auto* list = entry ? entry->Target<const uint8_t>() : nullptr;
    KWDataExtent part{nullptr, nullptr};
    if (!list || !PartExtent(image, entry, part)) return nullptr;
    const auto* data = static_cast<const uint8_t*>(OffsetTableAddress(list, index, part));
    if (!data) return nullptr;
    count = int32_t(OffsetTableValue(list, index, part));
    return data;
}

const uint8_t* XGeoFileHandle::GetItemRecords(int32_t index, uint32_t recordSize, int32_t& count) const
{
    const uint8_t* data = GetItem(index, count);
    if (!data) return nullptr;
    const KWGeoFileHeader* image = Image();
    const KWGeoTableEntry* entry = image->FindType20Entry(m_Entity);
    KWDataExtent part{nullptr, nullptr};
    // The count is known not to be negative before the product is taken, and the product is 64
    // bits wide: 0x20000000 records of 8 bytes would wrap to 0 in 32 bits.
    if (!entry || !PartExtent(image, entry, part) || count < 0 ||
        !part.Contains(data, uint64_t(uint32_t(count)) * recordSize)) {
        count = -1;
        return nullptr;
    }
    return data;
}

// On success objectPart is the part that holds the found entry, which the callers need to resolve
// its offsets. After a null result it may describe a sub-zone that did not match, so it must not
// be used.
const uint8_t* XGeoFileHandle::FindKeyed(HashCode code, KWDataExtent& objectPart) const
{
    const KWGeoFileHeader* image = Image();
    const KWGeoTableEntry* entry = image ? image->FindType20Entry(m_Entity) : nullptr;
    const auto* table = entry ? entry->Target<const uint8_t>() : nullptr;
    KWDataExtent part{nullptr, nullptr};
    if (!table || !PartExtent(image, entry, part) || !part.Contains(table, 8)) return nullptr;
    const uint32_t count = ReadWord(table);
    // Checking the whole pair array once covers each read in the loop.
    if (!part.Contains(table + 8, uint64_t(count) * 8)) return nullptr;
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t index = ReadWord(table + 8 + 8 * size_t(k));
        // A plain index (below 0x1000000) names the sub-zone entry at that index.
        if (index > 0xFFFFFF) continue;
        const KWGeoTableEntry* zone = image->FindInTable(KW_GEOTABLE_SUBZONE, index);
        const auto* object = zone ? zone->Target<const uint8_t>() : nullptr;
        // An object that fails a check is skipped and the search goes on with the next pair.
        if (!object || !PartExtent(image, zone, objectPart) || !objectPart.Contains(object, 8)) continue;
        const uint32_t n = ReadWord(object + 4);
        // An object with n = 3 needs 8 + 3 * 16 = 56 bytes in its part.
        if (!objectPart.Contains(object + 8, uint64_t(n) * 16)) continue;
        // The object is known to be whole: the engine's search runs over it alone.
        const uint32_t one[4] = {1, 0, index, 0};
        // `one` has the layout of a keyed table with the single pair {index, 0}. Searching one
        // object at a time keeps objectPart in step with the object that matches.
        if (void* found = FindSortedHashEntry(code, image, one)) return static_cast<const uint8_t*>(found);
    }
    return nullptr;
}

const uint8_t* XGeoFileHandle::GetItemRecord(HashCode code) const
{
    KWDataExtent part{nullptr, nullptr};
    return FindKeyed(code, part);
}

const uint8_t* XGeoFileHandle::GetItemData(HashCode code) const
{
    KWDataExtent part{nullptr, nullptr};
    const uint8_t* record = FindKeyed(code, part);
    return record ? Resolve(record + 8, part, 1) : nullptr;
}

const uint8_t* XGeoFileHandle::GetItemData(HashCode code, size_t& room) const
{
    KWDataExtent part{nullptr, nullptr};
    const uint8_t* record = FindKeyed(code, part);
    const uint8_t* data = record ? Resolve(record + 8, part, 1) : nullptr;
    // room is written in both cases, 0 going with a null result.
    room = data ? size_t(static_cast<const uint8_t*>(part.end) - data) : 0;
    return data;
}

bool XGeoFileHandle::AppendText(HashCode code, KWWideString& out) const
{
    KWDataExtent part{nullptr, nullptr};
    const uint8_t* record = FindKeyed(code, part);
    const uint8_t* text = record ? Resolve(record + 4, part, 2) : nullptr;
    // The text is read as 16-bit units in place, so an odd address is refused.
    if (!text || reinterpret_cast<uintptr_t>(text) % alignof(char16_t) != 0) return false;
    // The text ends at its terminator or at the part's end, whichever comes first.
    const auto* chars = reinterpret_cast<const char16_t*>(text);
    const size_t room = size_t(static_cast<const uint8_t*>(part.end) - text) / 2;
    size_t n = 0;
    while (n < room && chars[n] != 0) ++n;
    // Longer text is cut to the string's limit. An empty text appends nothing but still returns
    // true.
    if (n > size_t(KW_WIDE_STRING_MAX_LENGTH)) n = KW_WIDE_STRING_MAX_LENGTH;
    if (n > 0) out.Append(KWWideString(chars, int(n)));
    return true;
}

bool XGeoFileHandle::LoadIndexedSubFile(HashCode code, uint8_t language, bool async)
{
    KWGeoFileHeader* image = Image();
    return image && image->LoadIndexedSubFile(code, language, async, 0);
}

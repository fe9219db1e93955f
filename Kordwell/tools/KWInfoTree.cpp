/*
 * Builds labelled leaves on top of the watch tree, using each item's address field either as
 * storage for a 32-bit value or as a pointer to an owned string. The Add methods all pass through
 * AddLeaf, which finds or creates the record and settles its kind before the value is written.
 * DropText is the one place that frees a string holder.
 */
#include "Kordwell/tools/KWInfoTree.h"

#include "Kordwell/core/KWString.h"

#include <cstring>
#include <new>

KWInfoTree::KWInfoTree(int32_t sections, int32_t items) : KWWatchTree(sections, items, sections, items) {}

// The base destructor frees only the record arrays and does not call ReleaseItem, so holders still
// in use are freed here.
KWInfoTree::~KWInfoTree()
{
    // Text holders are the tree's own.
    for (int32_t i = 1; i < m_Items.m_Count; ++i)
        if (IsItem(uint32_t(i))) DropText(m_Items[i]);
}

void KWInfoTree::DropText(KWWatchItem& item)
{
    // The mask drops the show-name bit, so 0x80000002 and 2 both count as text.
    if ((item.m_User & kKindMask) != kText || !item.m_pAddress) return;
    auto* holder = static_cast<KWString*>(item.m_pAddress);
    holder->~KWString();
    MemFree(holder);
    item.m_pAddress = nullptr;
}

void KWInfoTree::ReleaseItem(KWWatchItem* item)
{
    // This must come first: the base call zeroes m_User, after which the leaf would no longer look
    // like text.
    DropText(*item);
    KWWatchTree::ReleaseItem(item);
}

uint32_t KWInfoTree::AddLeaf(const char* name, uint32_t section, uint32_t kind, int mode)
{
    // A leaf found by name may have held another kind: its text holder or value goes
    // before the leaf takes the new kind.
    if (mode != AlwaysAdd && section != 0 && IsSection(section)) {
        // The whole user word is compared, so a change of the show-name bit alone also discards
        // the old content.
        if (const uint32_t found = FindItemInSection(name, section); found && Item(found).m_User != kind) {
            DropText(Item(found));
            Item(found).m_pAddress = nullptr;
        }
    }
    const uint32_t i = InsertItem(name, section, kind, mode);
    // With FindOrAdd a found leaf keeps its old user word, so the kind is written here for every
    // mode.
    if (i) Item(i).m_User = kind;
    return i;
}

uint32_t KWInfoTree::AddValue(const char* name, uint32_t section, uint32_t value, bool showName, int mode)
{
    const uint32_t i = AddLeaf(name, section, showName ? kShowName | kUnsigned : kUnsigned, mode);
    if (i) Item(i).m_pAddress = reinterpret_cast<void*>(uintptr_t(value));
    return i;
}

uint32_t KWInfoTree::AddFloat(const char* name, uint32_t section, float value, bool showName, int mode)
{
    const uint32_t i = AddLeaf(name, section, showName ? kShowName | kFloat : kFloat, mode);
    if (!i) return 0;
    uint32_t bits;
    // The bits are kept, not a rounded number: 1.0f is stored as 0x3F800000.
    std::memcpy(&bits, &value, sizeof bits);
    Item(i).m_pAddress = reinterpret_cast<void*>(uintptr_t(bits));
    return i;
}

uint32_t KWInfoTree::AddText(const char* name, uint32_t section, const char* text, bool showName, int mode)
{
    const uint32_t i = AddLeaf(name, section, showName ? kShowName | kText : kText, mode);
    if (!i) return 0;
    KWWatchItem& it = Item(i);
    if (!it.m_pAddress) {
        void* p = MemAlloc(sizeof(KWString));
        // The leaf stays without a holder, and GetText returns "" for it.
        if (!p) return i;
        it.m_pAddress = new (p) KWString();
    }
    *static_cast<KWString*>(it.m_pAddress) = text;
    return i;
}

void KWInfoTree::Clear()
{
    // Child sections go with their parent, so later indices may already be free and are skipped.
    for (int32_t i = 1; i < m_Sections.m_Count; ++i)
        if (IsSection(uint32_t(i))) RemoveSection(uint32_t(i));
}

uint32_t KWInfoTree::GetValue(uint32_t item)
{
    return IsItem(item) ? uint32_t(reinterpret_cast<uintptr_t>(Item(item).m_pAddress)) : 0;
}

float KWInfoTree::GetFloat(uint32_t item)
{
    const uint32_t bits = GetValue(item);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

const char* KWInfoTree::GetText(uint32_t item)
{
    if (!IsItem(item) || (Item(item).m_User & kKindMask) != kText || !Item(item).m_pAddress) return "";
    return static_cast<KWString*>(Item(item).m_pAddress)->Text();
}

/*
 * Stores sections and items in two growable arrays and links them into sibling lists by raw
 * pointers into those arrays. Inserting looks the name up, takes a free or new record, fills it
 * and appends it to its parent's list; removing unlinks the record and flags it free for reuse.
 * Growth can move an array, so the links are rebased at once, and callers should hold indices
 * rather than record pointers across an insertion.
 */
#include "Kordwell/tools/KWWatchTree.h"

#include <cstring>

KWWatchArrayBase::KWWatchArrayBase(uint32_t elemSize, int32_t capacity, int32_t growStep)
    : m_ElemSize(elemSize), m_GrowStep(growStep)
{
    if (capacity > 0) {
        m_pData = static_cast<uint8_t*>(MemAlloc(uint32_t(capacity) * elemSize));
        // After a failed allocation the capacity stays 0, so the next SetCount that needs room
        // tries again.
        if (m_pData) m_Capacity = capacity;
    }
}

KWWatchArrayBase::~KWWatchArrayBase() { MemFree(m_pData); }

bool KWWatchArrayBase::SetCount(int32_t n)
{
    if (n < 0) return false;
    if (n > m_Capacity) {
        int32_t step = m_GrowStep;
        if (step <= 0) {
            // With no step set, a count of 100 adds 12 records, a count of 10 adds the minimum of
            // 4, and a count of 10000 adds the maximum of 1024.
            step = m_Count / 8;
            step = step < 4 ? 4 : step > 1024 ? 1024 : step;
        }
        const int32_t capacity = m_Capacity + step > n ? m_Capacity + step : n;
        void* data = MemRealloc(m_pData, uint32_t(capacity) * m_ElemSize);
        if (!data) return false;
        // The members change only after the allocation succeeded, so a failure leaves the array as
        // it was.
        m_pData = static_cast<uint8_t*>(data);
        m_Capacity = capacity;
    }
    // Only records past the old count are cleared; a freed record that is reused keeps its bytes
    // until its new user overwrites them.
    if (n > m_Count) std::memset(m_pData + size_t(m_Count) * m_ElemSize, 0, size_t(n - m_Count) * m_ElemSize);
    m_Count = n;
    return true;
}

namespace {

template <typename T>
void Shift(T*& p, intptr_t delta)
{
    // Null links stay null. The shift is in bytes because the distance between two heap blocks
    // need not be a multiple of the record size.
    if (p) p = reinterpret_cast<T*>(reinterpret_cast<intptr_t>(p) + delta);
}

template <typename Node>
void AppendNode(Node* node, Node*& first, Node*& last)
{
    node->m_pPrev = last;
    node->m_pNext = nullptr;
    if (last)
        last->m_pNext = node;
    else
        first = node;
    last = node;
}

template <typename Node>
void UnlinkNode(Node* node, Node*& first, Node*& last)
{
    if (node->m_pPrev)
        node->m_pPrev->m_pNext = node->m_pNext;
    else if (first == node)
        first = node->m_pNext;
    if (node->m_pNext)
        node->m_pNext->m_pPrev = node->m_pPrev;
    else if (last == node)
        last = node->m_pPrev;
    node->m_pPrev = node->m_pNext = nullptr;
}

}  // namespace

KWWatchTree::KWWatchTree(int32_t sectionCapacity, int32_t itemCapacity, int32_t sectionStep, int32_t itemStep)
    : m_Sections(sectionCapacity, sectionStep), m_Items(itemCapacity, itemStep)
{
    // SetCount zeroes record 0, which leaves the root in use, without a parent and with empty
    // lists.
    m_Sections.SetCount(1);
    KWWatchSection& root = m_Sections[0];
    root.m_pName = "*ROOT*";
    CopyName(root.m_Name, root.m_pName);
    m_Items.SetCount(1);
    m_Items[0].m_Flags = KWWatchItem::kFree;
}

// The array members free their storage, but nothing is released per item; a derived tree must free
// what its items own in its own destructor.
KWWatchTree::~KWWatchTree() = default;

void KWWatchTree::CopyName(char (&copy)[15], const char* name)
{
    std::memset(copy, 0, sizeof copy);
    // At most 14 characters go into the 15 zeroed bytes, so the copy is always terminated; "Short
    // Messages" just fits.
    if (name) std::strncpy(copy, name, 14);
}

// A lookup name matches a record when its first 14 characters equal the record's copy,
// so any name finds what registering that same name stored.
static bool NameMatches(const char (&copy)[15], const char* name) { return std::strncmp(copy, name, 14) == 0; }

uint32_t KWWatchTree::FindNode(const char* name, uint32_t key) const
{
    if (!name) return 0;
    // The first pass accepts only records holding this very pointer, the second any with matching
    // text. When two names share their first 14 characters, the caller's own text thus finds its
    // own record. The text is compared in the first pass too, since a buffer may have changed
    // since registration.
    for (int pass = 0; pass < 2; ++pass) {
        for (int32_t i = 1; i < m_Sections.m_Count; ++i) {
            const KWWatchSection& s = m_Sections[i];
            if (s.m_Flags & KWWatchSection::kFree) continue;
            if (pass == 0 && s.m_pName != name) continue;
            if (key != 0 && s.m_Key != key) continue;
            if (NameMatches(s.m_Name, name)) return uint32_t(i);
        }
    }
    return 0;
}

uint32_t KWWatchTree::FindItem(const char* name) const
{
    if (!name) return 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int32_t i = 1; i < m_Items.m_Count; ++i) {
            const KWWatchItem& it = m_Items[i];
            if (it.m_Flags & KWWatchItem::kFree) continue;
            if (pass == 0 && it.m_pName != name) continue;
            if (NameMatches(it.m_Name, name)) return uint32_t(i);
        }
    }
    return 0;
}

uint32_t KWWatchTree::FindItemInSection(const char* name, uint32_t section) const
{
    if (!IsSection(section)) return FindItem(name);
    if (!name) return 0;
    const KWWatchSection& s = m_Sections[int32_t(section)];
    for (int pass = 0; pass < 2; ++pass) {
        // Matches come in list order here, not by lowest index, because reused records can be
        // linked in any index order.
        for (const KWWatchItem* it = s.m_pFirstItem; it; it = it->m_pNext) {
            if (pass == 0 && it->m_pName != name) continue;
            if (NameMatches(it->m_Name, name)) return IndexOf(it);
        }
    }
    return 0;
}

void KWWatchTree::RebaseSections(intptr_t delta)
{
    // This starts at the root, whose child list also points into the array. If the block moves
    // from 0x1000 to 0x5000, a link to 0x1040 becomes 0x5040.
    for (int32_t i = 0; i < m_Sections.m_Count; ++i) {
        KWWatchSection& s = m_Sections[i];
        if (s.m_Flags & KWWatchSection::kFree) continue;
        Shift(s.m_pPrev, delta);
        Shift(s.m_pNext, delta);
        Shift(s.m_pFirstChild, delta);
        Shift(s.m_pLastChild, delta);
    }
}

void KWWatchTree::RebaseItems(intptr_t delta)
{
    for (int32_t i = 1; i < m_Items.m_Count; ++i) {
        KWWatchItem& it = m_Items[i];
        if (it.m_Flags & KWWatchItem::kFree) continue;
        Shift(it.m_pPrev, delta);
        Shift(it.m_pNext, delta);
    }
    // The sections stay where they are, but the ends of their item lists point into the moved
    // array.
    for (int32_t i = 0; i < m_Sections.m_Count; ++i) {
        KWWatchSection& s = m_Sections[i];
        if (s.m_Flags & KWWatchSection::kFree) continue;
        Shift(s.m_pFirstItem, delta);
        Shift(s.m_pLastItem, delta);
    }
}

int32_t KWWatchTree::TakeSection()
{
    for (int32_t i = 1; i < m_Sections.m_Count; ++i)
        if (m_Sections[i].m_Flags & KWWatchSection::kFree) return i;
    // The old address is kept because SetCount may replace the block, and the difference is what
    // the links must move by.
    const uint8_t* old = m_Sections.m_pData;
    const int32_t n = m_Sections.m_Count;
    if (!m_Sections.SetCount(n + 1)) return -1;
    // The new record is not linked yet, so it is marked free while the links move.
    m_Sections[n].m_Flags = KWWatchSection::kFree;
    if (m_Sections.m_pData != old) RebaseSections(m_Sections.m_pData - old);
    return n;
}

int32_t KWWatchTree::TakeItem()
{
    for (int32_t i = 1; i < m_Items.m_Count; ++i)
        if (m_Items[i].m_Flags & KWWatchItem::kFree) return i;
    const uint8_t* old = m_Items.m_pData;
    const int32_t n = m_Items.m_Count;
    if (!m_Items.SetCount(n + 1)) return -1;
    // The record stays flagged free until InsertItem clears the flags, so rebasing passes over it.
    m_Items[n].m_Flags = KWWatchItem::kFree;
    if (m_Items.m_pData != old) RebaseItems(m_Items.m_pData - old);
    return n;
}

uint32_t KWWatchTree::InsertSectionUnder(const char* name, const char* parentName)
{
    // An unknown parent name gives 0, so the section lands under the root.
    return InsertSection(name, FindNode(parentName, 0), FindOrAdd);
}

uint32_t KWWatchTree::InsertSection(const char* name, uint32_t parent, int mode)
{
    // The search ignores the parent, so FindOrAdd can return a section that sits elsewhere in the
    // tree.
    const uint32_t found = FindNode(name, 0);
    if (found && mode == Refresh) {
        KWWatchSection& s = m_Sections[int32_t(found)];
        s.m_pName = name;
        CopyName(s.m_Name, name);
        return found;
    }
    if (found && mode == FindOrAdd) return found;
    const int32_t i = TakeSection();
    if (i < 0) return 0;
    KWWatchSection& s = m_Sections[i];
    s.m_pName = name;
    CopyName(s.m_Name, name);
    s.m_Flags = 0;
    s.m_Parent = uint16_t(parent);
    s.m_pFirstChild = s.m_pLastChild = nullptr;
    s.m_pFirstItem = s.m_pLastItem = nullptr;
    // The parent is looked up only after TakeSection, which may have moved the array.
    KWWatchSection& p = m_Sections[int32_t(parent)];
    AppendNode(&s, p.m_pFirstChild, p.m_pLastChild);
    return uint32_t(i);
}

void KWWatchTree::RemoveSection(uint32_t index)
{
    if (index == 0 || !IsSection(index)) return;
    KWWatchSection& s = m_Sections[int32_t(index)];
    for (KWWatchSection* c = s.m_pFirstChild; c;) {
        // The successor is read first, because removing the child clears its links.
        KWWatchSection* next = c->m_pNext;
        RemoveSection(IndexOf(c));
        c = next;
    }
    for (KWWatchItem* it = s.m_pFirstItem; it;) {
        KWWatchItem* next = it->m_pNext;
        // The call is virtual, so a derived tree can free what the item owns before the record is
        // reused.
        ReleaseItem(it);
        it = next;
    }
    KWWatchSection& p = m_Sections[s.m_Parent];
    UnlinkNode(&s, p.m_pFirstChild, p.m_pLastChild);
    s.m_Parent = 0;
    s.m_pName = nullptr;
    s.m_Name[0] = 0;
    s.m_Flags = KWWatchSection::kFree;
}

uint32_t KWWatchTree::InsertItemUnder(const char* name, const char* parentName, uint32_t user)
{
    // Unlike for sections, an unknown parent name adds nothing: it gives section 0, which
    // InsertItem refuses.
    return InsertItem(name, FindNode(parentName, 0), user, FindOrAdd);
}

uint32_t KWWatchTree::InsertItem(const char* name, uint32_t section, uint32_t user, int mode)
{
    const uint32_t found = FindItemInSection(name, section);
    if (section == 0 || section >= uint32_t(m_Sections.m_Count)) return 0;
    if (found && mode == Refresh) {
        // Only the user word changes; the name pointer and the address stay as they were.
        m_Items[int32_t(found)].m_User = user;
        return found;
    }
    if (found && mode == FindOrAdd) return found;
    const int32_t i = TakeItem();
    if (i < 0) return 0;
    KWWatchItem& it = m_Items[i];
    it.m_pName = name;
    CopyName(it.m_Name, name);
    it.m_pAddress = nullptr;
    it.m_User = user;
    it.m_Flags = 0;
    it.m_Parent = uint16_t(section);
    KWWatchSection& s = m_Sections[int32_t(section)];
    AppendNode(&it, s.m_pFirstItem, s.m_pLastItem);
    return uint32_t(i);
}

void KWWatchTree::ReleaseItem(KWWatchItem* item)
{
    // The owning section must be read before m_Parent is reset below.
    KWWatchSection& s = m_Sections[item->m_Parent];
    UnlinkNode(item, s.m_pFirstItem, s.m_pLastItem);
    item->m_Parent = 0;
    item->m_User = 0;
    item->m_pName = nullptr;
    item->m_Name[0] = 0;
    item->m_Flags = KWWatchItem::kFree;
}

void KWWatchTree::RemoveItem(uint32_t index)
{
    if (!IsItem(index)) return;
    // Going through the virtual ReleaseItem gives single removals the same clean-up as
    // RemoveSection.
    ReleaseItem(&m_Items[int32_t(index)]);
}

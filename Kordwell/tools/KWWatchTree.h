#pragma once
// A tree of named sections holding named leaves, kept in two arrays of fixed-size
// records linked into lists. An index into either array is the handle every operation
// takes and returns; 0 means none (for a section parent it means the root). Section 0
// is the root "*ROOT*"; item 0 is never used. Records freed by removal are reused,
// lowest index first, before an array grows; when growing moves an array, every list
// link into it is moved along.
//
// Names are not copied: each record points at the caller's text and keeps a copy of its
// first 14 characters, which lookups, printed labels and settings keys use. A lookup
// compares the first 14 characters of the name it is given, so a longer name finds the
// record it registered (and any other name sharing those 14 characters).
#include "Kordwell/core/KWMemory.h"

#include <cstdint>

struct KWWatchItem;

struct KWWatchSection {
    enum : uint8_t { kOpen = 0x01, kFree = 0x02 };

    KWWatchSection* m_pPrev;
    KWWatchSection* m_pNext;
    uint16_t m_Parent;  // index of the parent section (0 = root)
    uint16_t m_Key;     // caller's tag telling sections of one name apart (0 = none)
    KWWatchSection* m_pFirstChild;
    KWWatchSection* m_pLastChild;
    KWWatchItem* m_pFirstItem;
    KWWatchItem* m_pLastItem;
    const char* m_pName;
    char m_Name[15];
    uint8_t m_Flags;
};

struct KWWatchItem {
    enum : uint8_t { kFree = 0x01, kEditable = 0x10, kPersistent = 0x20 };

    KWWatchItem* m_pPrev;
    KWWatchItem* m_pNext;
    uint16_t m_Parent;  // index of the owning section
    uint32_t m_User;    // watcher: the item's own index; info tree: the leaf kind
    void* m_pAddress;   // watcher: the variable; info tree: the value or a text holder
    const char* m_pName;
    char m_Name[15];
    uint8_t m_Flags;
};

// An owning array of plain records from the engine heap. With a grow step the capacity
// grows by that step (or to the requested count when more); with step 0 by count/8,
// kept within 4..1024.
class KWWatchArrayBase : public KWObject {
public:
    KWWatchArrayBase(uint32_t elemSize, int32_t capacity, int32_t growStep);
    virtual ~KWWatchArrayBase();
    KWWatchArrayBase(const KWWatchArrayBase&) = delete;
    KWWatchArrayBase& operator=(const KWWatchArrayBase&) = delete;

    // Sets the count, growing the storage when needed (new records are zeroed); false
    // when memory runs out (nothing changes then).
    bool SetCount(int32_t n);

    uint32_t m_ElemSize;
    int32_t m_Count = 0;
    int32_t m_Capacity = 0;
    int32_t m_GrowStep;
    uint8_t* m_pData = nullptr;
};

template <typename T>
class KWWatchArray : public KWWatchArrayBase {
public:
    KWWatchArray(int32_t capacity, int32_t growStep) : KWWatchArrayBase(sizeof(T), capacity, growStep) {}
    T* Data() { return reinterpret_cast<T*>(m_pData); }
    T& operator[](int32_t i) { return Data()[i]; }
    const T& operator[](int32_t i) const { return reinterpret_cast<const T*>(m_pData)[i]; }
};

class KWWatchTree : public KWObject {
public:
    enum InsertMode { FindOrAdd = 0, AlwaysAdd = 1, Refresh = 2 };

    KWWatchTree(int32_t sectionCapacity, int32_t itemCapacity, int32_t sectionStep, int32_t itemStep);
    virtual ~KWWatchTree();
    KWWatchTree(const KWWatchTree&) = delete;
    KWWatchTree& operator=(const KWWatchTree&) = delete;

    // Inserts (FindOrAdd) under the section found for the parent name with key 0.
    virtual uint32_t InsertSectionUnder(const char* name, const char* parentName);
    // FindOrAdd: an existing section of that name anywhere; Refresh: the same, with its
    // name re-pointed; AlwaysAdd: always a new one. The parent must be a section in use.
    virtual uint32_t InsertSection(const char* name, uint32_t parent, int mode);
    // Removes the section with its child sections and items; 0, free records and
    // indices past the end are ignored.
    virtual void RemoveSection(uint32_t index);
    virtual uint32_t InsertItemUnder(const char* name, const char* parentName, uint32_t user);
    // 0 for section 0 or past the end. FindOrAdd: the item of that name in the
    // section; Refresh: the same with its user word overwritten; AlwaysAdd: a new one.
    virtual uint32_t InsertItem(const char* name, uint32_t section, uint32_t user, int mode);
    // Unlinks the item from its section and marks it free.
    virtual void ReleaseItem(KWWatchItem* item);
    // 0, free records and indices past the end are ignored.
    virtual void RemoveItem(uint32_t index);

    // The lowest section (root excluded) whose name copy equals name's first 14
    // characters and, unless key is 0, whose key equals key; sections registered with this very name pointer first.
    uint32_t FindNode(const char* name, uint32_t key) const;
    // The item of that name anywhere (same two passes).
    uint32_t FindItem(const char* name) const;
    // The item of that name in the section's list; an invalid section searches all.
    uint32_t FindItemInSection(const char* name, uint32_t section) const;

    bool IsSection(uint32_t i) const
    {
        return i < uint32_t(m_Sections.m_Count) && !(m_Sections[int32_t(i)].m_Flags & KWWatchSection::kFree);
    }
    bool IsItem(uint32_t i) const
    {
        return i > 0 && i < uint32_t(m_Items.m_Count) && !(m_Items[int32_t(i)].m_Flags & KWWatchItem::kFree);
    }
    KWWatchSection& Section(uint32_t i) { return m_Sections[int32_t(i)]; }
    KWWatchItem& Item(uint32_t i) { return m_Items[int32_t(i)]; }
    uint32_t IndexOf(const KWWatchSection* s) const { return uint32_t(s - reinterpret_cast<const KWWatchSection*>(m_Sections.m_pData)); }
    uint32_t IndexOf(const KWWatchItem* it) const { return uint32_t(it - reinterpret_cast<const KWWatchItem*>(m_Items.m_pData)); }

    KWWatchArray<KWWatchSection> m_Sections;
    KWWatchArray<KWWatchItem> m_Items;

protected:
    static void CopyName(char (&copy)[15], const char* name);

private:
    // Lowest free record from 1 upwards, else one more record; -1 when memory runs out.
    int32_t TakeSection();
    int32_t TakeItem();
    // After storage moved by delta bytes: move every link into that array.
    void RebaseSections(intptr_t delta);
    void RebaseItems(intptr_t delta);
};

#pragma once
// Random value lists keyed by id, read from the game's data file at start-up: a pick
// draws a value of a key's list that differs from the table's previous pick (shared by
// all keys) when the list allows it.
#include "Code/Game/app/XOwnedObjectList.h"

#include <cstdint>

// A value list: the key and its values in file order.
class XRandomPickList : public XOwnedObject {
public:
    GrowableArray<uint32_t> m_Values{0, 4};
};

class XRandomPickTable {
public:
    static constexpr uint32_t kSourceFile = 0x01000025;
    static constexpr uint32_t kSourceEntity = 0x1400000c;
    // Redraws of a pick that met the previous pick, at most.
    static constexpr int kMaxDraws = 16;

    virtual ~XRandomPickTable() = default;

    // Builds the lists from item 0 of the source entity: 8-byte pairs {value, key};
    // pairs with value -1 or key -1 or 0x45080000 are skipped. Nothing happens when the
    // entity cannot be opened.
    void Load();
    // The first element with the key, null when none (null elements are passed over).
    static XOwnedObject* FindList(const XOwnedObjectList& lists, int32_t key);
    XRandomPickList* FindList(int32_t key) const { return static_cast<XRandomPickList*>(FindList(m_Lists, key)); }
    // A value of the key's list; -1 for an unknown key or an empty list.
    int32_t Pick(int32_t key);
    // Appends a value to the key's list (made on first use).
    void AddValue(int32_t key, uint32_t value);

    XOwnedObjectList m_Lists;
    int32_t m_PreviousPick = -1;
};

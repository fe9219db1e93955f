#pragma once
// The watch registry: the engine's tree of live-tweakable variables. Code registers a
// variable once, by name, under a section ("-Engine-", "-Game-" and sections below
// them) with its type, optionally with an edit range and step, and optionally as
// persistent: its value is then read back from the settings file section
// "WatcherItems" when the item is made persistent. The registry never writes the
// settings file; the watch window does when a value or a section's open state changes.
// One registry exists, reachable through g_Watcher.
#include "Kordwell/tools/KWWatchTree.h"

#include <cstdint>

// Type, range and step of an item; the three values are 32-bit in the item's type
// (integers for the integer types, float bits for floats).
struct KWWatchValue {
    uint32_t m_Type;
    uint32_t m_Minimum;
    uint32_t m_Maximum;
    uint32_t m_Step;
};

class KWWatcher : public KWWatchTree {
public:
    // Item types (the width is the size of the registered variable).
    enum ItemType : uint32_t {
        kU8 = 1,
        kU16 = 2,
        kU32 = 3,
        kS8 = 4,
        kS16 = 5,
        kS32 = 6,
        kFloat = 7,
        kBool = 8,
        kColour = 9,
    };

    // Room for 200 sections and 200 items, each growing by 200; values likewise.
    KWWatcher();
    ~KWWatcher() override;

    // Clears the item's value type and address, then releases it.
    void RemoveItem(uint32_t index) override;

    // Always a new section under the parent (0 = root); its open state comes from the
    // settings section "WatcherSections", key "<name>-Open" (default closed).
    uint32_t AddSection(const char* name, uint32_t parent);
    // The parent is the given index, or when that is 0 the section found for the parent
    // name with key 0; the new section stores the key.
    uint32_t AddSectionByName(const char* name, uint32_t parentIndex, const char* parentName, uint16_t key);
    // Registers a variable in the section (an item of the same name there is reused and
    // re-pointed); 0 when the section index is 0 or past the end.
    uint32_t AddItem(const char* name, uint32_t section, uint32_t type, void* address);
    // Marks the item editable with range and step 0; when persistent also marks it
    // persistent and loads its stored value. Index 0 is ignored.
    void SetItemPersistent(uint32_t item, bool persistent);
    // Marks the item editable with the range and step (32-bit values in the item's
    // type); when persistent also marks it persistent and loads its stored value.
    void SetItemRange(uint32_t item, int32_t minimum, int32_t maximum, int32_t step, bool persistent);
    void SetItemRange(uint32_t item, float minimum, float maximum, float step, bool persistent);
    // Reads the item's value from "WatcherItems" (key "<section>-<item>", name copies),
    // with the variable's current value as the default, in the variable's width.
    void LoadItemValue(uint32_t item);

    // Stores the registry in g_Watcher and adds "-Engine-" and "-Game-" under the root.
    bool CreateDefaultSections();
    // Deletes the registry held by g_Watcher (nothing when there is none).
    static void DeleteInstance();

    const KWWatchValue& Value(uint32_t item) const { return m_Values[int32_t(item)]; }

    KWWatchArray<KWWatchValue> m_Values;

private:
    void SetRangeBits(uint32_t item, uint32_t minimum, uint32_t maximum, uint32_t step, bool persistent);
};

extern KWWatcher* g_Watcher;

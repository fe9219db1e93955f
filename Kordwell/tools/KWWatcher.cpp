/*
 * Pairs a tree of named sections and items with a parallel array of value records, both addressed
 * by item index, so an item's type and edit range sit at the same index as its name and address.
 * AddItem has to come first, because the range, persistence and load calls ignore an index without
 * an item or a value record. Making an item persistent overwrites its variable from the settings
 * at once, so the variable must already hold its default.
 */
#include "Kordwell/tools/KWWatcher.h"

#include "Kordwell/app/KWSettingsFile.h"

#include <cstdio>
#include <cstring>

KWWatcher* g_Watcher = nullptr;

namespace {
constexpr int32_t kCapacity = 200;

// Copies the bits rather than converting the number, so 1.0f is kept as 0x3F800000 and one integer
// field can serve both integer and float ranges.
uint32_t FloatBits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}
}  // namespace

KWWatcher::KWWatcher() : KWWatchTree(kCapacity, kCapacity, kCapacity, kCapacity), m_Values(kCapacity, kCapacity) {}

KWWatcher::~KWWatcher()
{
    // Only the registered instance clears the global; destroying another one leaves it alone.
    if (g_Watcher == this) g_Watcher = nullptr;
}

void KWWatcher::RemoveItem(uint32_t index)
{
    if (!IsItem(index)) return;
    // A zero type lies outside kU8 to kColour, so LoadItemValue refuses the index until AddItem
    // types it again.
    if (index < uint32_t(m_Values.m_Count)) m_Values[int32_t(index)].m_Type = 0;
    Item(index).m_pAddress = nullptr;
    KWWatchTree::RemoveItem(index);
}

uint32_t KWWatcher::AddSection(const char* name, uint32_t parent)
{
    const uint32_t i = InsertSection(name, parent, AlwaysAdd);
    if (!i) return 0;
    KWWatchSection& s = Section(i);
    char key[32];
    // The key uses the name as the node stores it: "-Engine-" gives "-Engine--Open".
    std::snprintf(key, sizeof key, "%s-Open", s.m_Name);
    KWSettingsSection settings("WatcherSections");
    if (settings.GetUnsigned(key, 0))
        s.m_Flags |= KWWatchSection::kOpen;
    else
        s.m_Flags &= uint8_t(~KWWatchSection::kOpen);
    return i;
}

uint32_t KWWatcher::AddSectionByName(const char* name, uint32_t parentIndex, const char* parentName, uint16_t key)
{
    const uint32_t parent = parentIndex ? parentIndex : FindNode(parentName, 0);
    const uint32_t i = AddSection(name, parent);
    if (i) Section(i).m_Key = key;
    return i;
}

uint32_t KWWatcher::AddItem(const char* name, uint32_t section, uint32_t type, void* address)
{
    const uint32_t i = InsertItem(name, section, 0, FindOrAdd);
    if (!i) return 0;
    // The tree hands out the index, so the value array follows it: index 7 with a count of 7 grows
    // the array to 8.
    if (int32_t(i) >= m_Values.m_Count && !m_Values.SetCount(int32_t(i) + 1)) {
        // Without a value record the item cannot be typed: take it back.
        KWWatchTree::RemoveItem(i);
        return 0;
    }
    KWWatchItem& it = Item(i);
    it.m_User = i;
    it.m_pAddress = address;
    m_Values[int32_t(i)].m_Type = type;
    return i;
}

void KWWatcher::SetRangeBits(uint32_t item, uint32_t minimum, uint32_t maximum, uint32_t step, bool persistent)
{
    if (!IsItem(item) || int32_t(item) >= m_Values.m_Count) return;
    KWWatchItem& it = Item(item);
    it.m_Flags |= KWWatchItem::kEditable;
    KWWatchValue& v = m_Values[int32_t(item)];
    v.m_Minimum = minimum;
    v.m_Maximum = maximum;
    v.m_Step = step;
    // Passing false does not take the flag away from an item that is already persistent.
    if (persistent) {
        it.m_Flags |= KWWatchItem::kPersistent;
        LoadItemValue(item);
    }
}

void KWWatcher::SetItemPersistent(uint32_t item, bool persistent) { SetRangeBits(item, 0, 0, 0, persistent); }

void KWWatcher::SetItemRange(uint32_t item, int32_t minimum, int32_t maximum, int32_t step, bool persistent)
{
    SetRangeBits(item, uint32_t(minimum), uint32_t(maximum), uint32_t(step), persistent);
}

void KWWatcher::SetItemRange(uint32_t item, float minimum, float maximum, float step, bool persistent)
{
    SetRangeBits(item, FloatBits(minimum), FloatBits(maximum), FloatBits(step), persistent);
}

void KWWatcher::LoadItemValue(uint32_t item)
{
    if (!IsItem(item) || int32_t(item) >= m_Values.m_Count) return;
    KWWatchItem& it = Item(item);
    const uint32_t type = m_Values[int32_t(item)].m_Type;
    if (!it.m_pAddress || type < kU8 || type > kColour) return;
    char key[40];
    std::snprintf(key, sizeof key, "%s-%s", Section(it.m_Parent).m_Name, it.m_Name);
    KWSettingsSection settings("WatcherItems");
    auto* p = static_cast<uint8_t*>(it.m_pAddress);
    switch (type) {
    case kU8:
    case kS8:
        *p = uint8_t(settings.GetUnsigned(key, *p));
        break;
    // The narrowing cast undoes the extension: a byte 0xFF offers 0xFFFFFFFF as default and
    // returns as 0xFF.
    case kBool:
        // Booleans are stored sign-extended.
        *p = uint8_t(settings.GetUnsigned(key, uint32_t(int32_t(int8_t(*p)))));
        break;
    case kU16:
    case kS16: {
        uint16_t v;
        std::memcpy(&v, p, sizeof v);
        v = uint16_t(settings.GetUnsigned(key, v));
        std::memcpy(p, &v, sizeof v);
        break;
    }
    // All four-byte types, floats and colours included, travel as raw bits; memcpy also spares the
    // address any alignment rule.
    default: {
        uint32_t v;
        std::memcpy(&v, p, sizeof v);
        v = settings.GetUnsigned(key, v);
        std::memcpy(p, &v, sizeof v);
        break;
    }
    }
}

bool KWWatcher::CreateDefaultSections()
{
    // DeleteInstance will delete this object, so it must have been created with new.
    g_Watcher = this;
    AddSection("-Engine-", 0);
    AddSection("-Game-", 0);
    return true;
}

void KWWatcher::DeleteInstance()
{
    delete g_Watcher;
    g_Watcher = nullptr;
}

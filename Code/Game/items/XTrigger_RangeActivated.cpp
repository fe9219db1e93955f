/*
 * Turns a periodic distance test around the trigger into an entry event that fires once per visit.
 * The active step and the dormant period both end in ProcessDormant, which asks the virtual range
 * test and then calls the virtual hooks, so a derived kind can replace the test or the reaction
 * and keep the timing. The triggered flag is the memory between tests and is saved; the activator
 * pointer is not.
 */
#include "Code/Game/items/XTrigger_RangeActivated.h"

#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XTriggerStateBlock.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"

#include <cmath>

const KWClassRecord XTrigger_RangeActivated::s_Class = {&XTrigger::s_Class, "XTrigger_RangeActivated",
                                                        int32_t(sizeof(XTrigger_RangeActivated)),
                                                        &XTrigger_RangeActivated::Create, nullptr};

void* XTrigger_RangeActivated::Create() { return CreateOf<XTrigger_RangeActivated>(); }

void XTrigger_RangeActivated::Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex)
{
    (void)record, (void)zoneCode, (void)mapIndex;
    m_pActivator = nullptr;
    m_Triggered = 0;
}

// Word 50 gives 5.0 and so 25.0, and -50 gives the same. Word 0 gives 0, and no squared distance
// is strictly below that.
float XTrigger_RangeActivated::GetRangeSquared() const
{
    // The sign of the word is ignored (taken as a float so that the lowest word has a
    // magnitude too).
    const float r = std::fabs(float(int32_t(m_Parameters[0]))) * 0.1f;
    return r * r;
}

uint32_t XTrigger_RangeActivated::ProcessKind()
{
    // Calls one to four count up to 4 and return; the fifth finds 5 > 4, resets the counter and
    // runs the test.
    m_DormantCounter = (m_DormantCounter + 1) & 0xFF;
    if (m_DormantCounter <= kActiveSteps) return kNothing;
    m_DormantCounter = 0;
    return ProcessDormant();
}

uint32_t XTrigger_RangeActivated::ProcessDormant()
{
    // ClearTriggered runs on each test that finds nobody in range, not just on leaving, so an
    // override must bear repeated calls.
    if (!IsActivatorInRange()) {
        ClearTriggered();
    } else if (!m_Triggered) {
        OnActivatorEntered();
        MarkTriggered();
    }
    return kNothing;
}

bool XTrigger_RangeActivated::IsActivatorInRange()
{
    float d2 = 0.0f;
    // The activator is stored before the range is compared, so after a false result it can still
    // name an item that is too far away.
    m_pActivator = g_GameItemEnv.FindNearestItem(0, m_Position, true, &d2);
    return m_pActivator && d2 < GetRangeSquared();
}

bool XTrigger_RangeActivated::IsPlayerInRange(float margin)
{
    XItem* player = g_PlayerItem;
    const float d2 = player ? player->GetDistanceSquared(m_Position) : kNoDistance;
    // The margin widens the square, not the range: range 5 with margin 11 gives 36, a reach of 6.
    if (!(d2 < GetRangeSquared() + margin)) return false;
    m_pActivator = player;
    return true;
}

void XTrigger_RangeActivated::ScanSubFiles(bool keepSelection,
                                           void (*fn)(KWGeoFileHeader& file, uint32_t subFile)) const
{
    KWGeoFile* selected = nullptr;
    // Order matters: words 2 and 3 belong to the file chosen by word 1, words 5 to 7 to the one
    // chosen by word 4.
    for (int32_t j = 1; j <= 7; ++j) {
        const uint32_t word = FileWord(j);
        if (j == 1 || j == 4) {
            if (IsLevelGeoFile(word))
                selected = GetGeoFile(word);
            else if (!keepSelection)
                selected = nullptr;
            continue;
        }
        KWGeoFileHeader* header = GetLoadedGeoImage(selected);
        if (header && IsLevelSubFile(word)) fn(*header, word);
    }
}

int32_t XTrigger_RangeActivated::SaveState(XBinaryBuffer& buffer)
{
    XTriggerStateBlock block(kStateSize);
    PutStateBlock(block);
    block.PutByte(24, m_Triggered);
    return block.Append(buffer);
}

bool XTrigger_RangeActivated::LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg)
{
    (void)restoreArg;
    XTriggerStateBlock block(kStateSize);
    // A failed read returns before any member changes. A restored flag of 1 keeps an activator
    // still inside from firing the entry again.
    if (!block.Read(buffer, size, "XTrigger_RangeActivated")) return false;
    // The script time and the current position are not restored.
    m_State = block.Word(4) & ~(STATE_ITEM_ACTIVE | STATE_ITEM_REMOVED);
    m_Triggered = block.Byte(24);
    return true;
}

#pragma once
// XItemHandler_Bridge: turns a scripted item into a rope bridge when its script starts
// the build entry: six planks, rigid bodies of the six-degree-of-freedom physics drawn
// by plank animators, laid 0.6 apart along the item's local -x axis and hung on
// fourteen joints (two rows 1.0 apart across the bridge), the end pairs held to the
// world. The body group becomes the item's physics and joins the environment's world;
// the world keeps the joints. The bridge ignores the script's events.
#include "Code/Game/items/XItemHandler_Script.h"

class XItemHandler_Bridge : public XItemHandler_Script {
public:
    static constexpr HashCode kBuildEntry = 0x1500004B;
    static constexpr uint8_t kBuildEntryKind = 2;
    static constexpr HashCode kPlankEntity = 0x02000188;
    static constexpr int kPlanks = 6;
    static constexpr float kPlankSpacing = 0.6f;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // The build entry builds the bridge once (answers 0); every other entry 2.
    int OnScriptEntryStart(XItem* item, void* channel, const void* script, const void* entry) override;
    // Never gives a script camera back.
    int OnScriptEntryEnd(const void* entry, XItem* item) override
    {
        (void)entry, (void)item;
        return 0;
    }
    // No labels, waits or script switches.
    int HandleEvent(const uint8_t* record, uintptr_t value, KWTrigger* trigger) override
    {
        (void)record, (void)value, (void)trigger;
        return 0;
    }

    // The planks, bodies and joints on the item; nothing when the group cannot be made.
    void Build(XItem* item);

    bool m_Built = false;
};

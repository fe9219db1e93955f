#pragma once
// XTrigger_MapHighlight (map trigger type 75): a place the inventory's map marks with
// an icon chosen by word 0 (highlight kind 0-3: icons 2-5; any other kind icon 6).
// Messages 0x1 and 0x2 show and hide it; its 8-byte flags block keeps that across
// continue points.
#include "Code/Game/items/XTrigger.h"

class XTrigger_MapHighlight : public XTrigger {
public:
    static constexpr int32_t kTypeId = 75;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    int32_t SaveState(XBinaryBuffer& buffer) override { return SaveFlags(buffer); }
    bool LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg) override
    {
        return LoadFlags(buffer, size, restoreArg);
    }
    bool HasState() override { return true; }
    int32_t GetMapIcon() const;

    static void* Create();
    static const KWClassRecord s_Class;
};

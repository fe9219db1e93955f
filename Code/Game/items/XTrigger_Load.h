#pragma once
// XTrigger_Load (type 63): when the player comes within range, or on message 0x100,
// requests the loads of the level geometry files of parameter words 1..7 that are not
// loaded. With range 0 it never fires by distance and declares its files to the level
// loader instead.
#include "Code/Game/items/XTrigger_RangeActivated.h"

class XTrigger_Load : public XTrigger_RangeActivated {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override;
    bool IsActivatorInRange() override { return IsPlayerInRange(); }
    void OnActivatorEntered() override;
    // With range 0: the level file codes of words 1..7.
    void AddResourceFiles(GrowableArray<HashCode>& files) override;

    // Parameter word j for j from 1 to 7, else -1.
    uint32_t GetFileId(int32_t j) const { return j >= 1 && j <= 7 ? m_Parameters[j] : 0xFFFFFFFFu; }

    static void* Create();
    static const KWClassRecord s_Class;
};

#pragma once
// XTrigger_Script (map trigger type 22): places an item driven by a geometry script and
// keeps the script's time and the item's position across removal and continue points
// (a 24-byte state record). Parameter word 0: 0x1 game list mask 0x800, 0x2 a script
// notification marks the outputs pending, 0x100 item list 2, 0x200 light the item.
#include "Code/Game/items/XTrigger.h"

class XTrigger_Script : public XTrigger {
public:
    enum : uint32_t { OPT_GAME_LIST = 0x1, OPT_NOTIFY = 0x2, OPT_LIST2 = 0x100, OPT_LIGHT = 0x200 };

    const KWClassRecord* GetClass() const override { return &s_Class; }
    // Makes the scripted item (once) and lights it; no base activation without an item.
    void Activate() override;
    void TrackItemPosition() override;
    // Saves the base 24-byte record; loads it under its own label.
    bool LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg) override;
    bool HasState() override { return true; }
    void OnScriptNotify() override;
    // The script's labels, and the trigger's script time for the handler.
    void OnItemCreated(XItem* item) override;

    static void* Create();
    static const KWClassRecord s_Class;

protected:
    // The scripted item with the handler class, made once from word 0's options: lit,
    // the script callbacks bound, then the base activation (none without an item).
    void ActivateScriptItem(const KWClassRecord* handlerClass);
};

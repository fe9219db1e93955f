#pragma once
// XTrigger_Deload_Subfile (type 66): releases the loaded sub-files that words 2, 3 (of
// word 1's file) and 5 to 7 (of word 4's file) name. A word 1 or 4 that names no level
// file keeps the previous selection, so an empty word 4 leaves words 5 to 7 with word
// 1's file.
#include "Code/Game/items/XTrigger_Deload.h"

class XTrigger_Deload_Subfile : public XTrigger_Deload {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    void OnActivatorEntered() override;

    static void* Create();
    static const KWClassRecord s_Class;
};

#pragma once
// Game controllers: polled once a frame. The least form the frame loop needs; the
// controller layer fills it in.
#include "Kordwell/core/KWMemory.h"

class KWPadInput : public KWObject {
public:
    virtual ~KWPadInput() = default;
    virtual bool Init() { return true; }
    virtual void Poll() {}
    virtual void UpdateButtons() {}
};

extern KWPadInput* g_PadInput;
void SetPadInput(KWPadInput* pads);
void DestroyPadInput();

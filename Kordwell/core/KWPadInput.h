#pragma once
// Game controllers: polled once a frame. The least form the frame loop needs; the
// controller layer fills it in.
#include "Kordwell/core/KWMemory.h"

#include <cstdint>

constexpr int kPadCount = 8;

class KWPadInput : public KWObject {
public:
    virtual ~KWPadInput() = default;
    virtual bool Init() { return true; }
    virtual void Poll() {}
    virtual void UpdateButtons() {}

    // Raw buttons that went down this frame, per pad.
    uint32_t m_RawPressed[kPadCount] = {};
};

extern KWPadInput* g_PadInput;
void SetPadInput(KWPadInput* pads);
void DestroyPadInput();

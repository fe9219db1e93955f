#pragma once
// Stand-in for the controls base (the saves-and-controls issue builds it): the game's
// input device, which maps 48 actions to bindings of one keyboard or pad and answers
// for them. The slots keep the order of the controls' operation table.
#include "Kordwell/core/KWMemory.h"

#include <cstdint>

class XGameControls : public KWObject {
public:
    static constexpr int kActions = 48;

    virtual ~XGameControls() = default;
    virtual uint32_t GetKind() const = 0;           // 1
    virtual int32_t GetIndex() const = 0;           // 2
    virtual bool Start(int32_t index) = 0;          // 4: selects the device
    virtual bool IsDisconnected() { return false; } // 5
    virtual bool IsSettled() { return true; }       // 6
    virtual void Update() {}                        // 7
    virtual void Rumble(int32_t strength, int32_t frames) { (void)strength, (void)frames; }  // 8
    virtual bool JustPressed(int action) = 0;       // 11

    int32_t m_Bindings[kActions] = {};
    float m_IdleTimes[kActions] = {};
};

#pragma once
// XItemHandler_Platform: the handler of a scripted platform that follows a path, spins,
// or both. While its trigger keeps it running it hands its controller the frame's step
// and drives its physics' spin toward the controller's rates; stopped, a spinning
// platform spins down (at once when dormant). Like the lift it refuses to change its
// activity between two points and keeps stepping while hidden.
#include "Code/Game/items/XItemHandler_Script.h"

class XItemPhysics;
class XPathController;

class XItemHandler_Platform : public XItemHandler_Script {
public:
    // Mode bits: follows a path; spins.
    enum : uint16_t { MODE_PATH = 0x1, MODE_SPIN = 0x2 };

    const KWClassRecord* GetClass() const override { return &s_Class; }
    // Deletes the controller.
    ~XItemHandler_Platform() override;
    static void* Create();
    static const KWClassRecord s_Class;

    bool PostUpdate() override;
    bool RunHidden(bool far) override;
    bool UpdateActive() override;
    bool UpdateDormant() override;
    // Refused while running on a path between two points; at a point the controller
    // computes its heading again.
    bool SetActivityState(int32_t state) override;

    // Takes the controller over (a previous one is deleted) and gives it the item.
    void SetPathController(XPathController* controller);

    XPathController* m_pController = nullptr;
    uint16_t m_Mode = 0;
    uint8_t m_Running = 0;

private:
    // The item's game physics, null without one.
    XItemPhysics* GetPhysics() const;
};

#pragma once
// XItemHandler_Vehicle: the handler of a road vehicle that its vehicle path controller
// drives along a path. While its trigger keeps it running it hands the controller the
// frame's step, turns its wheels (rolling with the speed, steering with the turns) and
// stops with a horn when the player stands in its way, driving on once the way has
// stayed clear for three seconds. Its hidden step and activity rule are those of the
// other path objects.
#include "Code/Game/items/XItemHandler.h"
#include "Kordwell/core/GrowableArray.h"

class KWItemAnimator;
class XItemPhysics;
class XPathController;

// A wheel or steering axle of a vehicle (engine heap, owned by the handler).
struct XVehicleWheel {
    enum : int32_t { KIND_WHEEL = 0, KIND_AXLE = 1 };
    KWItemAnimator* m_pAnimator = nullptr;
    KWItemAnimator* m_pParent = nullptr;  // the axle a wheel sits on, or none
    float m_Steer = 0.0f;
    float m_Roll = 0.0f;
    int32_t m_Kind = KIND_WHEEL;
};

class XItemHandler_Vehicle : public XItemHandler {
public:
    // Markers and models of the wheels and axles.
    static constexpr HashCode kWheelMarker = 0x10000035, kAxleMarker = 0x10000034;
    static constexpr HashCode kWheelModel = 0x0200017B, kAxleModel = 0x0200017A;
    static constexpr HashCode kHorn = 0x1AF00379;
    static constexpr float kStopSeconds = 3.0f;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    // Deletes the controller and frees the wheel records.
    ~XItemHandler_Vehicle() override;
    static void* Create();
    static const KWClassRecord s_Class;

    // The stop timer's step, then the base update.
    bool Update() override;
    bool RunHidden(bool far) override;
    bool UpdateActive() override;
    bool UpdateDormant() override;
    bool UpdateHidden() override;
    // Refused while running between two points.
    bool SetActivityState(int32_t state) override;

    // Wheels on the wheel markers of the body, steering axles (each with the wheels on
    // its own wheel markers) on the axle markers; the item is drawn with zone culling.
    // True.
    virtual bool AttachWheels();
    // Takes the controller over (a previous one is deleted) and gives it the item.
    void SetPathController(XPathController* controller);

    // Rolls and steers every wheel from the physics' velocity and the item's turn.
    void TurnWheels(const XItemPhysics* physics);
    // Whether the player stands in the way (then the vehicle brakes, sounds its horn and
    // waits the stop time; not resuming: the driving loop gives way to the standing one).
    bool CheckWay(bool resuming);

    GrowableArray<XVehicleWheel*> m_Wheels{0, 4};
    XPathController* m_pController = nullptr;
    float m_StopTimer = 0.0f;
    float m_PreviousYaw = -1000.0f;
    uint8_t m_Running = 0;

private:
    void AddWheels(HashCode marker, HashCode model, int32_t kind, KWItemAnimator* parent);
    XItemPhysics* GetPhysics() const;
    void StepStopTimer();
};

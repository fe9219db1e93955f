#pragma once
// XCameraMode_Spline: a camera that rides the spline of a path (mode 4): level with the
// subject, or f3 ahead of or behind it along the spline; it looks at the subject, or
// ahead along the spline, and may roll into the spline's bends.
#include "Code/Game/player/XCameraMode.h"
#include "Code/Game/player/XRunningAverage.h"

#include <cstdint>

class XPath;
class XSpline;

class XCameraMode_Spline : public XCameraMode {
public:
    // The level and path whose spline camera looks at a fixed point ahead.
    static constexpr uint32_t kFixedTargetLevel = 0x1000073, kFixedTargetPath = 0xB000001;

    using XCameraMode::XCameraMode;
    void Update() override;
    void Activate(bool transient) override;

    // The path and its spline; with points the flags and direction are taken and the
    // mode activated.
    void SetPath(XPath* path, int32_t offset, bool chooseDirection, bool lookAhead, bool roll, bool startTangent,
                 bool transient);
    // -1 when the spline runs on along the view direction from the point nearest the
    // focus, +1 otherwise; 0 without points or nearest point.
    float ChooseDirection() const;
    // The goal position on the spline (unchanged without points).
    KWVector SplinePosition();
    KWVector SplineTarget() const;
    float SplineRoll();
    bool HasPoints() const;

    XPath* m_pPath = nullptr;
    XSpline* m_pSpline = nullptr;
    float m_Direction = 0.0f;
    float m_Parameter = 0.0f;
    float m_LastHeading = 0.0f;
    uint8_t m_LookAhead = 0;
    uint8_t m_Roll = 0;
    uint8_t m_StartTangent = 0;
    KWVector m_SplinePoint{0, 0, 0, 0};
    XRunningAverage m_RollAverage;

private:
    // The unit tangent the position and the look-ahead use.
    KWVector PlaneNormal() const;
};

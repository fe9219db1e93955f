#pragma once
// XCameraMode_Follow: the third-person follow camera (mode 1). It orbits the subject's
// focus at an elevation and distance, turns with the right stick, re-centres behind the
// subject on the align button, can take its yaw from a guide path and circles slowly
// while the player idles. It does not move the camera itself: every frame it gives the
// camera's proxy item the velocity that carries it to the point it wants, and the
// physics step moves the proxy there with collision; the next frame starts where the
// proxy arrived. Ray probes along the view keep walls out from between the camera and
// the subject: a blocked side slides the goal sideways, and a blocked view starts a
// search that swings the camera by growing angles until a probe is clear.
#include "Code/Game/player/XCameraMode.h"
#include "Code/Game/player/XRunningAverage.h"
#include "Kordwell/physics/KWCollisionList.h"

#include <cstdint>

class XPath;

class XCameraMode_Follow : public XCameraMode {
public:
    // Offset states: which elevation offset applies.
    enum : int32_t { OFFSET_OWN = 0, OFFSET_NONE = 1, OFFSET_B = 2, OFFSET_CLOSE = 3 };
    // Proxy modes.
    enum : uint8_t { PROXY_FREE = 0, PROXY_HIGH_SEARCH = 1, PROXY_BALL = 2 };
    // Seconds of idling before the idle orbit starts; ring steps of the idle orbit's check.
    static constexpr float kIdleOrbitSeconds = 240.0f;
    static constexpr int kRingSteps = 30;

    XCameraMode_Follow(XItemHandler_Camera* handler, int32_t preset);

    void Update() override;
    // The common easing; with preset 19 x and z of position and target snap to their
    // goals (only heights ease).
    void Approach() override;
    void Activate(bool transient) override;

    // Heading in radians (negative: none); flag a: the guide acts only while the camera
    // is blocked; b: the guide resets the distance offset; c: only the start heading
    // applies, and only when entered from mode 1 or 5.
    void SetFollowPath(float heading, bool guideA, bool guideB, bool guideC, XPath* path);

    // A ray from start along delta against the map at the start and, when the map did
    // not stop it, the collidable items; true when a face that blocks the camera was hit
    // (m_Query holds the hit fraction).
    bool Probe(const KWVector& start, const KWVector& delta);
    // Faces the camera passes through: kind bits 0x48 or 0x20, or bit 0x4000.
    static bool IsPassable(uint16_t material);
    // The camera position at activation and on re-centring: the first clear of nine yaws
    // around the subject's heading (or the view's, transient), else the furthest one.
    KWVector PlacementSearch(bool transient);
    // The yaw the guide path gives (false: none).
    bool GuideYaw(float* yaw);
    // Up to `tries` search probes of the occlusion search.
    void SearchClearYaw(int32_t tries);
    // After the side and path probes: the goal slides off a blocked side, or, with both
    // sides or the path blocked, the occlusion search starts; a running search probes.
    void OcclusionResponse();

    uint8_t m_FirstActivation = 1;
    float m_BobPhase = 0.0f, m_SwayPhase = 0.0f;
    float m_YawInput = 0.0f, m_PitchInput = 0.0f;
    float m_Distance = 0.0f;
    float m_Elevation = 0.0f;  // degrees
    uint8_t m_StickActive = 0;
    float m_ElevationOffset = 0.0f, m_ElevationOffsetB = 0.0f;  // degrees
    int32_t m_OffsetState = OFFSET_OWN;
    float m_OffsetBlend = 0.0f;
    float m_AppliedOffset = 0.0f, m_BlendStart = 0.0f;
    uint8_t m_StickBlocked = 0;
    uint8_t m_Touching = 0;
    float m_DistanceOffset = 0.0f;
    KWVector m_Side{0, 0, 0, 0};
    uint8_t m_PlusBlocked = 0, m_MinusBlocked = 0;
    float m_PlusFraction = 0.0f, m_MinusFraction = 0.0f;
    uint8_t m_ProbeSide = 0;
    uint8_t m_PathBlocked = 0;
    float m_BlockedStickX = 0.0f, m_BlockedStickY = 0.0f;
    KWVector m_FrameStartPosition{0, 0, 0, 0};
    uint8_t m_Recentring = 0;
    float m_RecentreYaw = 0.0f;
    uint8_t m_Searching = 0;
    float m_SearchYawOffset = 0.0f;  // radians
    float m_SearchStep = 0.0f, m_SearchStepGrowth = 0.0f;  // degrees
    int32_t m_SearchTries = 0;
    uint8_t m_HighSearch = 0;
    uint8_t m_ProxyMode = PROXY_FREE;
    KWRayQuery m_Query;
    XRunningAverage m_Lean;
    float m_IdleTime = 0.0f;
    uint8_t m_IdleOrbit = 0, m_OrbitAllowed = 0;
    uint8_t m_RingStep = 0, m_RingProbe = 0;
    float m_StartHeading = -1.0f;
    bool m_GuideFlags[3] = {};
    XPath* m_pGuidePath = nullptr;
    uint8_t m_CameFromFollow = 0;
    // Probes run so far (the probe budget per frame is checked against it).
    uint32_t m_ProbeCount = 0;

private:
    // The stick, the automatic turn, the blocked-stick memory, the idle orbit and the
    // elevation offsets, applied to the yaw (radians) and elevation (degrees).
    void StickAndOffsets(float* yaw, float* elevation);
    void BlockedStick(float* x, float* y);
    void IdleOrbit();
    void ElevationOffsets();
    void OffsetStateStep();
    void PresetEffects();
    void SideProbes();
    void DistanceOffsetRecovery();
    void DriveProxy();
    void RecentreButton();
    // The view yaw's limits around the subject's heading (presets 8, 29, 11 and 28).
    float HeadingLimits(float yaw) const;
    float FollowDistance() const;
};

#pragma once
// XWatchBotMode: one behaviour mode of the watch-bot (the handler owns one of each and
// runs the current one every frame): an inner state machine (states 1-12), the steering
// toward a point with the owner kept clear, the velocity handed to the bot's physics and
// the line tests. XWatchBotMode_Companion flies in formation beside the player;
// XWatchBotMode_Remote is flown by the player with the movement controls;
// XWatchBotMode_Path is moved by the player along a level path.
#include "Code/Game/items/XSpline.h"
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/HashCode.h"
#include "Kordwell/math/KWVector.h"

#include <cstdint>

class XItem;
class XItemPhysics;
class XPath;
class XItemHandler_WatchBot;
class KWSwooshSys;

// A row of the trick table: the animation, the player's item that unlocks it, how far
// before the camera it is shown, and whether its end puts the bot at the camera.
struct XWatchBotTrick {
    HashCode anim;
    HashCode item;
    float distance;
    uint8_t atCamera;
};

// A shuffle bag over the 16 trick rows: each trick the player owns comes once before the
// rows are shuffled again.
class XWatchBotTrickBag {
public:
    static constexpr int32_t kRows = 16;
    static const XWatchBotTrick s_Tricks[kRows];

    // The next owned trick, shuffling anew when none is left; null when the player owns
    // none.
    const XWatchBotTrick* Pick();
    void Empty() { m_Count = m_Next = 0; }
    // The 16 row indices, each place drawn at random among the indices left.
    void Refill();
    bool HasOwnedLeft() const;
    // From the next place: the first owned row, moving past it; at the end the bag is
    // emptied and answers null.
    const XWatchBotTrick* Next();

    uint8_t m_Rows[kRows] = {};
    int32_t m_Count = 0;
    int32_t m_Next = 0;
};

class XWatchBotMode {
public:
    // Inner states.
    enum : int32_t {
        kStateHover = 1,
        kStateIdle = 2,
        kStateMove = 3,
        kStateVisit = 4,
        kStateLost = 7,
        kStateBoost = 8,
        kStateCommandAction = 9,  // the trick the command gadget starts
        kStateCarry = 10,         // homing into the player; carries the gliding player
        kStateUseSwitch = 12,
    };
    // Phases of a state handler.
    enum : int32_t { kEnter = 0, kLeave = 1, kUpdate = 2 };
    static constexpr HashCode kHoverAnim = 0x09000003, kLostAnim = 0x090000A8, kUseSwitchAnim = 0x090000A9;
    // The two follow-ups of the switch use, and its spark (an item effect) at its marker.
    static constexpr HashCode kSwitchFollowUps[2] = {0x090000FE, 0x090000FF};
    static constexpr HashCode kSwitchSpark = 0x1100000E, kSwitchSparkMarker = 0x0E00001C;
    static constexpr HashCode kBusyAnims[2] = {0x09000071, 0x09000072};
    static constexpr HashCode kEngineSound = 0x1AF00463;
    static constexpr uint32_t kEventAnimEnd = 0x16000001, kEventRotorParts = 0x16000037, kEventShake = 0x16000038;
    // An attack event: its record starts the handler's attack hit test.
    static constexpr uint32_t kEventAttack = 0x1600000A;
    // The rotor's turn a frame in the companion mode (radians).
    static constexpr float kRotorStep = 0.31415927f;
    // The trails and the bot's locators each one is stretched between.
    static constexpr HashCode kTrails[3] = {0x19000003, 0x19000004, 0x19000005};
    static constexpr HashCode kTrailLocators[3][2] = {
        {0x10000015, 0x10000016}, {0x1000001B, 0x1000001C}, {0x10000015, 0x1000001C}};

    explicit XWatchBotMode(XItemHandler_WatchBot* handler) : m_pHandler(handler) {}
    virtual ~XWatchBotMode() = default;
    XWatchBotMode(const XWatchBotMode&) = delete;
    XWatchBotMode& operator=(const XWatchBotMode&) = delete;

    // A new physics object for the bot at the position.
    virtual XItemPhysics* CreatePhysics(const KWVector& position);
    // The mode becomes current: the bot's item, the mode it leaves and the start point.
    virtual void Enter(XItem* item, int32_t previousMode, const KWVector& position, const KWVector& rotation);
    virtual void Exit();
    virtual void SetPosition(const KWVector& position, const KWVector& rotation) = 0;
    virtual void SetCameraTarget(bool transition) { (void)transition; }
    // The inner state's update.
    virtual void Update();
    // Input and steering before the update.
    virtual void PostUpdate() {}
    virtual void ApplyVelocity(const KWVector& v);
    virtual void OnSurface(int32_t code) { (void)code; }
    virtual void OnItemCollision() {}
    virtual void OnHit() {}
    // Animation and script events (the record's id at byte 12).
    virtual void HandleEvent(const uint8_t* record, uintptr_t value);
    // Runs the handler of the inner state for the phase; unless forced, nothing while
    // the mission briefing is on top of the game-mode stack or the world is paused.
    void DispatchState(int32_t phase, bool force);
    virtual void SetPath(XPath* path) { (void)path; }
    // The inner state's handler.
    virtual void RunState(int32_t state, int32_t phase) { (void)state, (void)phase; }
    // The state the steering asks for, and the squared distance left.
    virtual int32_t Steer(float* distance)
    {
        *distance = 0.0f;
        return m_State;
    }
    virtual bool IsSettled() const;
    // Turns the rotor about its vertical axis by a fixed step.
    virtual void SpinRotor();
    // While the tint counter runs it counts down, and the bot is tinted red fading to
    // white over the counter's last 60 frames.
    virtual void UpdateTint();
    // A bot whose height less 0.25 lies below the handler's height limit is lost.
    virtual void CheckFall();

    // Leaves the old state and enters the new one (nothing when it is the same one
    // unless restart).
    void SetState(int32_t state, bool restart = false);
    int32_t GetState() const { return m_State; }
    // Velocity and stick magnitude 0; the lean spring at the bot.
    void ResetVelocity();
    // Steers toward the move target facing the face target (see the source); the
    // squared distance to the move target.
    float SteerTo(const KWVector& moveTarget, const KWVector& faceTarget, float damping, float accel, bool noAvoid);
    // The line between the points is clear of the map and the collidable items (a face
    // of kind 0x20 lets it through).
    static bool IsLineClear(const KWVector& from, const KWVector& to);
    bool IsLineClearToPlayer(const KWVector& from, float height) const;
    // The bot's position set (and recorded in the lean spring).
    void PlaceAt(const KWVector& position);
    // A new idle period of 60-299 frames.
    void DrawIdleTimer();
    // The bot's trails of the view's trail list stretched between their locators.
    void UpdateTrails();
    // The trail's two edges at the bot's locators, moved back by the offset between the
    // physics position and the item position; false (the trail left as it was) unless
    // both locators are found.
    bool AttachTrail(KWSwooshSys* trail, HashCode locatorA, HashCode locatorB) const;
    // Starts the first n trails on the bot.
    void StartTrails(int32_t n) const;
    // Marks the bot's trails for removal.
    void RemoveTrails() const;
    // The point the distance before the camera's resting position toward its look-at
    // point; the zero vector without a camera item.
    static KWVector PointBeforeCamera(float distance);
    // The current animation of the bot.
    HashCode CurrentAnim() const;
    bool BusyAnimPlays() const;
    void RequestAnim(HashCode anim) const;
    XItemPhysics* Physics() const;

    XItemHandler_WatchBot* m_pHandler;
    int32_t m_State = 0;
    int32_t m_InitialState = kStateMove;
    XWatchBotTrickBag m_TrickBag;
    // The trick being shown (companion state 9), null for none.
    const XWatchBotTrick* m_pTrick = nullptr;
    XItem* m_pOwner = nullptr;
    XItem* m_pItem = nullptr;
    KWVector m_Velocity = {0, 0, 0, 0};
    KWVector m_Stick = {0, 0, 0, 0};
    KWVector m_BlendFromVelocity = {0, 0, 0, 0};
    float m_StickMagnitude = 0.0f;
    float m_StickHeading = 0.0f;
    float m_BoostCharge = 1.0f;
    float m_RotorSpin = 4.0f;
    uint32_t m_BlendFrames = 0;
    int16_t m_IdleCount = 0;
    int16_t m_IdleTimer = 0;
    // Frames of red tint left (see UpdateTint); nothing in the modes raises it.
    int32_t m_TintCounter = 0;
};

class XWatchBotMode_Companion : public XWatchBotMode {
public:
    // Formation slots around the owner: angle and height factor.
    static constexpr float kSlotAngles[8] = {-3.1415927f, 2.41661f, -1.5707964f, 1.208305f,
                                             0.0f,        -1.208305f, 1.5707964f, -2.41661f};
    static constexpr float kSlotHeights[8] = {1.0f, 1.0f, 1.25f, 1.25f, 1.5f, 1.0f, 1.25f, 1.5f};

    using XWatchBotMode::XWatchBotMode;
    void Enter(XItem* item, int32_t previousMode, const KWVector& position, const KWVector& rotation) override;
    void SetPosition(const KWVector& position, const KWVector& rotation) override;
    void SetCameraTarget(bool transition) override;
    void Update() override;
    void OnSurface(int32_t code) override;
    void OnItemCollision() override;
    void OnHit() override { SetState(kStateLost); }
    void HandleEvent(const uint8_t* record, uintptr_t value) override;
    void RunState(int32_t state, int32_t phase) override;
    int32_t Steer(float* distance) override;
    bool IsSettled() const override;

    // The item id whose owner lets the companion visit collectables.
    static constexpr HashCode kVisitItem = 0x4800000D;
    // Collectables: game item list 4, item kind 44.
    static constexpr int32_t kCollectableList = 4, kCollectableKind = 44;
    // The docking point on the player, and the flash (a model of its file) shown there
    // when the way home is blocked.
    static constexpr HashCode kDockLocator = 0x0E000015, kFlashFile = 0x0100004A;
    static constexpr int32_t kFlashEntity = 0x04000077;
    static constexpr uint8_t kHomingFrames = 10;
    // The idle shows, in the trick table's form.
    static const XWatchBotTrick s_IdleShows[7];
    static constexpr uint32_t kShowSettledFrames = 600;
    // Camera preset of the trick's view.
    static constexpr int32_t kTrickCameraPreset = 22;

    // The nearest collectable the player can still take, within 10 units of the player
    // with a clear line from the bot; true when one became the target.
    bool FindTarget();
    // Flies to the show point facing the face point and shows the row's animation once
    // settled there.
    void FlyToShowPoint(const KWVector& point, const KWVector& facePoint, const XWatchBotTrick& row);
    // The owner's docking point; false without the owner or its locator.
    bool DockPoint(KWVector* out) const;
    void SetCollisions(bool on) const;

    // The formation point of the slot around the owner.
    KWVector SlotPoint(int32_t slot) const;
    void NewSlot();
    // Puts the bot one unit above the camera's resting position.
    void PlaceAtCamera();

    KWVector m_HomingStep = {0, 0, 0, 0};
    KWVector m_InterestPoint = {0, 0, 0, 0};
    int32_t m_FormationSlot = 0;
    uint32_t m_SettledFrames = 0;
    int32_t m_SavedMusicVolume = 0;
    uint8_t m_HomingFrames = 0;
    // The collectable being visited (state 4), null for none.
    XItem* m_pTarget = nullptr;
    float m_InterestTimer = 0.0f;
    uint8_t m_NewSlotOnAnimEnd = 0;
    // The search's candidates, kept between searches for their storage.
    struct Candidate {
        float distanceSq;
        int32_t order;  // place in the list: equal distances keep the list's order
        XItem* item;
    };
    GrowableArray<Candidate> m_Candidates{0, 32};
};

class XWatchBotMode_Remote : public XWatchBotMode {
public:
    using XWatchBotMode::XWatchBotMode;
    static constexpr HashCode kClimbEndAnim = 0x090000DF, kDescentEndAnim = 0x090000E1;
    void Enter(XItem* item, int32_t previousMode, const KWVector& position, const KWVector& rotation) override;
    void Exit() override;
    void SetPosition(const KWVector& position, const KWVector& rotation) override;
    void SetCameraTarget(bool transition) override;
    void Update() override;
    void PostUpdate() override;
    void OnHit() override
    {
        if (m_State != kStateUseSwitch) SetState(kStateLost);
    }
    void HandleEvent(const uint8_t* record, uintptr_t value) override;
    void RunState(int32_t state, int32_t phase) override;
    int32_t Steer(float* distance) override;
    // A wall of kind 0x20 ahead turns the bot away for 120 frames.
    void Bump();
    // The rotor turns by the spin speed (half a turn a second at 60), and the hum's pitch
    // follows it.
    void SpinRotor() override;
    // The move state (3) checks for walls too.
    virtual bool BumpsWhileMoving() const { return true; }
    // The sound environment under the bot: 99 over faces of kind 0x58, else 0.
    static constexpr int32_t kEchoEnvironment = 99;
    static constexpr uint16_t kEchoFace = 0x58;

    float m_Climb = 0.0f;
    uint8_t m_Bumping = 0;
    uint8_t m_BumpFrames = 0;
};

// The path mode: the stick moves the bot along a spline through the path's points, in
// the direction the stick points relative to the camera.
class XWatchBotMode_Path : public XWatchBotMode_Remote {
public:
    using XWatchBotMode_Remote::XWatchBotMode_Remote;
    void Enter(XItem* item, int32_t previousMode, const KWVector& position, const KWVector& rotation) override;
    void PostUpdate() override;
    // The spline through the path's points, from the end nearer the bot.
    void SetPath(XPath* path) override;
    int32_t Steer(float* distance) override;
    bool IsSettled() const override;
    bool BumpsWhileMoving() const override { return false; }

    XSpline m_Spline;
    float m_SplineParam = 0.0f;
    // How far to move along the spline this frame (-1..1).
    float m_AlongStep = 0.0f;
};

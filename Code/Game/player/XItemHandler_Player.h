#pragma once
// XItemHandler_Player: the hero's item handler. It turns the controls into movement,
// jumps, attacks, hanging, interaction and gadget use through one move-state machine;
// it keeps the player's gadget energy and three inventories (its hit points are the
// hittable base's health and maximum), owns the current weapon, the watch-bot companion
// and the hand model, and steers the animations of the player's skeletal model. Its
// operations are grouped below by state family.
#include "Code/Game/app/XPlayerInventoryItemTable.h"
#include "Code/Game/app/XPlayerMissionTable.h"
#include "Code/Game/app/XPlayerUpgradeTable.h"
#include "Code/Game/app/XSpringDamper.h"
#include "Code/Game/items/XItemHandler_Character.h"
#include "Kordwell/math/KWVector.h"

#include <cstdint>

class KWItemAnimator;
class KWItemRender;
class KWItemRender_SkinAnim;
class XGameControls;
class KWTrigger;
class XItem;
class XPathController;
class XWeapon;
class XItemHandler_WatchBot;

class XItemHandler_Player : public XItemHandler_Character {
public:
    // Move flags.
    enum : uint32_t {
        MOVE_RISING = 0x2,
        MOVE_DROP = 0x8,
        MOVE_DESCENDING = 0x10,
        MOVE_ATTACK_STARTED = 0x20,
        MOVE_SLIDE_ON_LANDING = 0x40,
        MOVE_LEDGE_TYPE = 0x100,
        MOVE_FROM_BEHIND = 0x200,
        MOVE_FRAME_MARKER = 0x400,
        MOVE_HEAD_TURN = 0x800,
        MOVE_ARM_AIM = 0x1000,
        MOVE_HAND_POSE = 0x4000,
        MOVE_DEATH_STARTED = 0x8000,
        MOVE_EDGE_CHECKED = 0x10000,
        MOVE_DOUBLE_JUMP_WAITING = 0x20000,
        MOVE_STOMP_REQUEST = 0x40000,
        MOVE_PUNCH_STRUCK = 0x80000,
        MOVE_HARD_LANDING = 0x100000,
        MOVE_GADGET_STEP = 0x200000,
        MOVE_INTERACTION_STEP = 0x400000,
        MOVE_DEATH_MUSIC = 0x1000000,
        // Set by a horizontal fan's stream while it pushes the player: no jump this frame.
        MOVE_JUMP_REFUSED = 0x2000000,
    };
    // Move states that more than one rule names.
    enum : uint8_t {
        STATE_STAND = 2,
        STATE_IDLE_FIDGET = 3,
        STATE_STANDING_JUMP = 5,
        STATE_STAGGER = 26,
        STATE_DYING = 29,
        STATE_KNOCK_DOWN = 43,
        STATE_DROWNING = 47,
        STATE_SHRINKING = 48,
        STATE_DYING_AFTER_HIT = 62,
        STATE_LAST = 62,
    };
    static constexpr HashCode kStandAnim = 0x09000001;
    static constexpr HashCode kDazedAnim = 0x0900006C;
    static constexpr HashCode kPlayerFile = 0x01000002;
    static constexpr HashCode kHandMarker = 0x0E000015;
    static constexpr HashCode kHandEntity = 0x02000023;
    static constexpr HashCode kHandStanceAnim = 0x090000B6;
    static constexpr HashCode kBareHands = 0x48000000;
    static constexpr HashCode kEnergyExtension = 0x4700001E;
    static constexpr float kGravity = 25.0f;
    // Room flag that turns the view's heat haze on.
    static constexpr uint16_t kRoomHeatHaze = 0x10;

    // The character part, the fields, then the energy at 100. The tables take the game's
    // definition lists (none without a game application).
    XItemHandler_Player();
    // Clears the current player references that name this item, kills the watch-bot
    // item, deletes the rail path controller and the weapon, then the tables.
    ~XItemHandler_Player() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // ----- Life cycle and frame -----
    bool SetUp() override;
    void OnSkinChanged(uint32_t word) override;
    // The player's own frame: cooldown, location, effects and sounds, fade, UpdateActive,
    // the hand model; it never takes the activity-state steps.
    bool Update() override;
    bool UpdateActive() override;
    // The player always runs as active.
    bool SetActivityState(int32_t state) override { (void)state; return false; }
    // Animation and script events; always answers 0.
    int PostEvent(uintptr_t record, uintptr_t value) override;
    // Sets or clears the view's heat haze from the flags of the item's room.
    void OnZoneChange(int16_t previousCode) override;
    // Runs instead of the states while IsControlBlocked holds.
    virtual void UpdateBlocked();
    // Ends the current special state and picks its follow-up.
    virtual void ResetMoveState();
    bool IsControlBlocked();
    bool IsInWatchBotControl() const { return m_MoveState == 53 || m_MoveState == 42; }
    bool CanOpenInventory() const;
    void ReturnToIdle();
    // True while the control mode byte is 1 (the watch-bot steered).
    bool IsRemoteControlling() const;
    // The follow camera's preset, when there is a game camera.
    virtual void SelectCameraPreset(int32_t preset);
    // Under the control of a script channel (a cut-scene drives the player).
    bool IsUnderScriptControl() const { return m_pControllingChannel != nullptr; }
    // The application's controls object, or null.
    static XGameControls* GetControls();

    // ----- Energy and inventories -----
    void SetEnergy(float energy);
    float GetMaxEnergy();
    XInventoryTable* GetInventoryTable(HashCode id) override;
    bool HasItem(HashCode id);
    // Takes the pickup's value into the table of its id (a piece of a collection, or an
    // amount); true when accepted or clamped to the maximum, false when the id is
    // unknown or already at its maximum (the pickup stays).
    bool TryCollectPickup(XItemHandler* pickup) override;
    // How far pickups are pulled from, and the goal point's offset from the player's item;
    // the ball variants answer their own.
    virtual float GetPickupAttractRange() const { return 2.0f; }
    virtual KWVector* GetPickupAttractOffset(KWVector* out) const
    {
        *out = {0.0f, 0.5f, 0.0f, 0.0f};
        return out;
    }

    // ----- Hand model -----
    void CreateHandModel();
    void UpdateHandModel();

    // ----- Ground movement and stick -----
    // Reads the move axes into the stick magnitude, heading (camera relative) and the
    // smoothed speed; false without a controls object.
    virtual bool ReadMoveStick();
    // Standing (2) and the idle fidget (3).
    virtual void UpdateStanding();
    // Running (4) and the ice skid (28).
    virtual void UpdateRunning();
    // The footstep sound, dust and footprints of a foot (kinds 0, 1), a landing (2) or
    // a landing into a run (5); answers 0.
    int PlaceFootEffect(int kind) override;
    // The run animation (the dazed walk while dazed).
    void PlayMoveAnimation();
    // True when the frame was handled as skidding on slippery ground.
    bool UpdateSlipperyGround();
    void UpdateIceMomentum();
    void PlayIdleFidget();
    // ----- Jumps, falls and landings -----
    virtual bool TryJump();
    virtual bool TryAirStomp();
    bool TryDoubleJump();
    // The apex test: true when the descent starts this frame.
    bool StartDescent();
    // True when the landing happened (the ground state is set).
    bool CheckLanding();
    void UpdateAirControl();
    bool PushStandingJump();
    // States 5, 6, 9 and 49.
    virtual void UpdateAirborne();
    virtual void UpdateDoubleJump();
    virtual void UpdateLanding();
    virtual void UpdateStomp();
    virtual void UpdateHighFall();
    virtual void StartFall();
    // From running: true when a fall from a height begins (state 57).
    bool CheckHighFall();
    // The landing puff, or a splash on water.
    void SpawnLandingDust();
    // Throws the player up to the height (state 43); nothing while dying.
    void KnockDown(float height) override;
    virtual void UpdateKnockDown();
    // ----- Ledges, fan updrafts and glide (XItemHandler_Player_Holds.cpp) -----
    // From the descending airborne states: a ledge edge (sphere hit kind 1) at the grab
    // marker, within 50 degrees of the facing and under both hands, starts the grab.
    virtual bool TryLedgeGrab();
    // A standing jump while rising is pulled toward a ledge edge beside it (true: pulled).
    virtual bool PullToLedge();
    // The grab (21) toward the hit point with the ledge's heading.
    void StartLedgeGrab(const KWVector& point, float heading);
    // Moves the hand onto the anchor over five frames; true once it is there.
    virtual bool UpdateLedgeGrab();
    // Hanging (22, 25, 58): Punch drops, Jump climbs, else the fidget.
    virtual void UpdateLedgeHang();
    // The climb (23) up to the climb finish (49).
    virtual void UpdateLedgeClimb();
    virtual void StartLedgeDrop();
    // The drop (24) and the fan's release (20) until landing.
    virtual void UpdateDropLanding();
    void UpdateLedgeFidget();
    // A grabbed item with physics carries the player as a rider (no tilt).
    virtual void RideGrabbedItem();
    // The fan's column (m_pCurrentFan) takes the falling player into the float (51);
    // true when the float starts.
    virtual bool CatchFan();
    // The float in the column (19, 51, 60).
    virtual void UpdateFanFloat();
    virtual void ReleaseFan();
    // From the double jumps with the glide upgrade: MultiUse starts the glide (14) unless
    // a wall touches the player or a ray beside it finds something; a refusal holds until
    // the next double jump.
    virtual bool TryWatchBotGlide();
    // The glide (14, 55) carried by the watch-bot.
    virtual void UpdateGlide();
    // The fan trigger's height plus its lift: the top of its column.
    static float FanColumnTop(KWTrigger* fan);
    // Hand markers: the grab point and the two hands.
    static constexpr HashCode kGrabMarker = 0x10000005, kLeftHandMarker = 0x10000007, kRightHandMarker = 0x10000008;
    // While descending: the first segment of a rail (path list 4) within 1.0 of the hand
    // is caught (the earlier rail on a tie); true when one was.
    virtual bool CatchRail();
    // ----- Hook rails (XItemHandler_Player_Holds.cpp) -----
    // From the descending airborne states (the caller checks the hook gadget): a hook strip (sphere hit
    // kind 2 with surface flag 0x20) at the hang point starts the hang; the weapon in
    // hand waits and the hook's slot is equipped.
    virtual bool TryHookGrab();
    // The grab (36) at the point.
    void StartHookHang(const KWVector& point);
    // Moves the hang point onto the anchor over five frames (36); true once there.
    virtual bool SettleHookGrab();
    // Travel along the strip with the stick (36, 37, 56); Jump lets go (38).
    virtual void UpdateHookRail();
    // The let-go (38) until the landing.
    virtual void UpdateHookLetGo();
    // Off the strip: the fall starts and the waiting weapon comes back.
    void EndHookHang();
    // ----- Slide, punch, damage and death -----
    // The Slide control pressed: StartSlide, true.
    virtual bool TryStartSlide();
    // Slide start (15): the slide attack begins and the slide chain counts.
    virtual void StartSlide();
    virtual void UpdateSlide();
    // Turns toward the passage of the slide-under trigger and keeps its link on.
    void TurnTowardSlidePassage();
    // The Punch control pressed this frame: the punch (27) starts with bare hands.
    virtual bool TryStartPunch();
    virtual void UpdatePunch();
    virtual bool CheckPunchImpact();
    // A horizontal ray from the item toward the attack marker, against the map (true)
    // or the items; a hit sets the struck flag and leaves one decal per attack.
    bool CastPunchRay(bool map);
    bool OnHit() override;
    virtual bool ReactToHit();
    virtual void StaggerFromGround();
    virtual void StaggerDazed();
    virtual void StartKnockBack();
    virtual void ReactByState();
    virtual void StaggerConfused();
    virtual void ReleaseGround();
    virtual void OnAttacked(const void* record);
    virtual void OnHarmfulGround();
    virtual void UpdateStagger();
    void StartInvulnerability(float seconds);
    virtual void UpdateInvulnerability();
    virtual void AttachInvulnerabilityEffect();
    // Places a model hung on the player's item (the invulnerability model, the interaction
    // icon) `rise` above the head marker: the marker in the item's own frame, since the
    // model's transform is relative to the item. False without the marker.
    bool PlaceAboveHead(KWItemAnimator* model, float rise);
    virtual void UpdateDazedTimer();
    // The character's idle counter and the stand timer := 0.
    void ResetIdleTimers();
    // Counts the confusion down (mirrored stick and green tint while it runs).
    virtual void UpdateConfusion();
    void SetConfusionTime(float seconds) { m_ConfusionTimer = int32_t(seconds * 60.0f); }
    void SetDazedTime(float seconds) { m_DazedTimer = int32_t(seconds * 60.0f); }
    virtual void UpdateDeath();
    void StartDeathMusic();
    virtual void CheckDrowning();
    virtual void TryShrink();
    virtual void UpdateShrunk();
    // ----- Targeting and interaction -----
    virtual void UpdateTargeting();
    // The best target of the game item list: nearest and most ahead by the weights;
    // inCone tells whether it lies in the lock-on cone of the range.
    XItem* FindPlayerTarget(int list, bool* inCone, float range, float minDistanceSq, float distanceWeight,
                            float angleWeight);
    // The skeleton's notification after a full bone evaluation: turns the head and the
    // weapon arm, then hands the skeleton to the effect list (call number 1 only).
    static void PlayerBoneCallback(int callNumber, KWItemRender* skeleton);
    void UpdateHeadAim(KWItemRender_SkinAnim* skeleton);
    void UpdateArmAim(KWItemRender_SkinAnim* skeleton);
    virtual bool ChooseInteractionKind();
    virtual void DisplayInteractAwarnessIcon();
    virtual void UpdateInteraction();
    void InteractionWalk();
    virtual bool StartInteraction();
    virtual void UpdatePadUse();
    virtual void UpdateInteractionInput();
    // ----- Watch-bot companion and remote control (XItemHandler_Player_WatchBot.cpp) -----
    // Makes the companion when the player owns its upgrade, the control mode allows one
    // and there is none yet.
    void CreateWatchBot();
    // Kills and forgets the companion.
    void KillWatchBot();
    // The companion's handler, or null.
    XItemHandler_WatchBot* GetWatchBotHandler() const;
    // The companion is in its remote-control mode.
    bool IsWatchBotRemoteControlled() const;
    // True while the watch-bot item's handler says the player drives it.
    bool IsDrivingWatchBot() const;
    // Asks the companion for its companion mode.
    void SetWatchBotCompanionMode(bool fade = false);
    // Begins the remote control from the activation pad (or where the player stands):
    // the player stands still with the control stick and the control music.
    void StartWatchBotControl(XItem* target = nullptr, bool fade = false);
    // States 53 and 42: the player pinned to its stand point with the stick in hand.
    virtual void UpdateWatchBotControl();
    // Gives back the weapon and the music held before the control.
    void EndWatchBotControl();
    static constexpr HashCode kWatchBotUpgrade = 0x48000001, kWatchBotEntity = 0x03000011;
    static constexpr HashCode kControlStartAnim = 0x090000C1, kControlEndAnim = 0x090000C2;
    static constexpr HashCode kControlStickItem = 0x48000008;
    static constexpr HashCode kControlMusic[2] = {0x1B00003F, 0x1B000044}, kQuietMusic = 0x1B000025;
    static constexpr uint8_t kWatchBotCategory = 2, kWatchBotKind = 87;
    // The stick pose's smoothed axes, kept for the whole run.
    static float s_StickPose[4];
    // ----- Weapons, aim view and gadgets (XItemHandler_Player_Weapons.cpp) -----
    // Selects the weapon of the item id, or keeps it waiting while switching must wait
    // (false). Force (or the id already waiting) clears the waiting id.
    bool SelectWeapon(HashCode id, int32_t force);
    // False in the states where a switch waits, and while the hook is held.
    bool CanSwitchWeapon() const;
    // Makes the slot row's weapon the current one; false in the death states or when it
    // cannot be made or set up (the player then holds none).
    virtual bool EquipWeaponSlot(int32_t slot);
    // The current weapon's Unequip (which deletes it); none afterwards.
    void UnequipWeapon();
    // The fire control's input bits to the weapon and its update; with the bare hand, a
    // waiting weapon is selected on the release.
    virtual void UpdateWeaponInput();
    // Opens, keeps or closes the aim view; true only on the frame it opened with the
    // camera's aiming mode accepted.
    virtual bool UpdateAimView();
    virtual void LeaveAimView();
    // The slot-0 gadgets by the current weapon item id (scrambler, electro-bomb, command).
    virtual void UpdateGadgets();
    // States 39 (wind-up), 40 (aiming) and 41 (release) of the throwing gadgets.
    virtual void DoScramblerThrow();
    bool TryScramblerThrow();
    void UpdateThrowAimPath(const KWVector& aimPoint);
    void WatchBotCommand();
    bool HasAimViewUpgrade();
    // The item a beam weapon in the slot holds: the aim-view arm's for the carried row,
    // else the player's when its current weapon sits in the slot.
    XItem* GetWeaponHeldItem(int32_t slot) const;
    // Item ids the slot-0 gadgets act by, and their ammunition.
    static constexpr HashCode kScramblerItem = 0x48000006, kElectroBombItem = 0x4800001E,
                              kCommandGadgetItem = 0x48000009, kAimViewUpgrade = 0x48000026;
    static constexpr HashCode kScramblerAmmo = 0x47000032, kElectroBombAmmo = 0x4700002D;
    // ----- Energy refill at an ammunition point (XItemHandler_Player_Energy.cpp) -----
    // While MultiUse is held at an ammunition point the energy fills (a full bar in 300
    // frames) and a glow, a particle system and a loop sound show, fading in and out;
    // true while the effect is up.
    virtual bool UpdateEnergyRegeneration();
    static constexpr HashCode kRefillFile = 0x0100004A, kRefillParticles = 0x1100000B, kRefillGlow = 0x0D000018;
    static constexpr HashCode kRefillStartSound = 0x1AF003B4, kRefillLoopSound = 0x1AF003B3;
    // ----- Rail riding (XItemHandler_Player_Holds.cpp) -----
    // The catch (32) at the point with the rail's heading, the effect and the rail sound.
    void StartRailRide(const KWVector& point, float heading);
    // The ride (32 once the catch has ended, 33): speed by MultiUse, heading and velocity
    // toward the controller's target point, the next point, the end or Jump leaves.
    virtual void UpdateRailRide();
    // Sliding off (34) with the rail speed decaying by 2 per cent a frame, until landing.
    virtual void UpdateRailLeave();
    // Ends the ride into 34; the effect and the sound stop.
    virtual void LeaveRail();
    // The top rail speed (the young player's is lower).
    float TopRailSpeed() const { return m_Young ? 7.0f : 8.0f; }
    // ----- Pickup attraction -----
    // Pulls the pickup toward the player within the larger of pullRange and the
    // player's attraction range; kick != 0 gives the pull its kick. True when it pulls.
    bool AttractPickup(XItem* pickup, int32_t word, int32_t pullRange, int32_t kick);

    // The ball's boost energy, 0..1 (the ball handler spends and
    // recharges it; the health bar's boost meter shows it).
    float m_BoostEnergy = 1.0f;

    // ----- Devices and fans -----
    // Move states the devices read: the repair move (with its start-up count), standing,
    // shopping, and the two watch-bot control states.
    enum : int32_t { MOVE_STANDING = 2, MOVE_WATCHBOT_A = 42, MOVE_REPAIR = 45, MOVE_WATCHBOT_B = 53, MOVE_SHOPPING = 59 };
    // Frames of the repair move's start-up before the repair advances.
    static constexpr int32_t kRepairStartUp = 20;
    // A usable item offers itself as the interaction target from the position: kept
    // when it is within the range and the facing limit (pi: any) and nearer the point
    // one unit ahead of the player than the current target.
    void OfferInteractTarget(XItem* item, const KWVector& position, float range, float maxAngle);
    void OfferNearbyInteractTarget(XItem* item, float maxAngle);
    // The interaction target is cleared when it is the item.
    void ClearInteractTarget(const XItem* item)
    {
        if (m_pInteractTarget && m_pInteractTarget == item) m_pInteractTarget = nullptr;
    }

    // Frames of the current move's start-up still to run (the repair move starts at 20).
    int32_t m_MoveStartCount = 0;
    // The fan trigger whose column holds the player; null: none.
    KWTrigger* m_pCurrentFan = nullptr;

    // ----- Fields -----
    XPlayerInventoryItemTable m_Pickups;
    XPlayerUpgradeTable m_Upgrades;
    XPlayerMissionTable m_Missions;
    int32_t m_SavedMusic = -1;
    KWVector m_IceMomentum = {0, 0, 0, 0};
    KWVector m_AnchorPoint = {0, 0, 0, 0};
    KWVector m_InteractionStep = {0, 0, 0, 0};
    XItem* m_pGrabbedItem = nullptr;
    XItem* m_pInteractTarget = nullptr;
    XItem* m_pLookTarget = nullptr;
    XItem* m_pLookCandidate = nullptr;
    XItem* m_pAimTarget = nullptr;
    XItem* m_pPunchTarget = nullptr;
    XItem* m_pWeaponHeldItem = nullptr;
    XItem* m_pAimViewArmItem = nullptr;
    XItem* m_pAimPathItem = nullptr;
    // The watch-bot companion; projectiles looking for targets pass it by.
    XItem* m_pWatchBotItem = nullptr;
    // The interaction icon: an animator on the player's item over the head.
    KWItemAnimator* m_pInteractIcon = nullptr;
    // The hand model: an animator on the player's item at the hand marker.
    KWItemAnimator* m_pHandModel = nullptr;
    KWItemAnimator* m_pRailEffect = nullptr;
    XPathController* m_pRailController = nullptr;
    // The invulnerability flash: an animator on the player's item at the head marker.
    KWItemAnimator* m_pInvulnerabilityEffect = nullptr;
    float m_MoveMagnitude = 0.0f;
    float m_Speed = 0.0f;
    float m_JumpSpeed = 0.0f;
    float m_GlideShuffleSpeed = 0.0f;
    float m_FallStartHeight = 0.0f;
    float m_JumpStartHeight = 0.0f;
    float m_IdleWeight = 0.0f;
    float m_KnockBackHeading = 0.0f;
    float m_GrabHeading = 0.0f;
    // The device progress 0..1, written by the interactive device the player works.
    float m_GadgetProgress = 0.0f;
    // The gadget energy: 0..100, or 0..200 while the energy extension is held.
    float m_Energy = 0.0f;
    float m_SlideLungeSpeed = 0.0f;
    float m_InteractTurnStep = 0.0f;
    float m_IconFade = 0.0f;
    float m_RailSpeed = 0.0f;
    float m_HookStartHeading = 0.0f;
    float m_HeadYaw = 0.0f, m_HeadPitch = 0.0f;
    float m_ArmYaw = 0.0f, m_ArmPitch = 0.0f;
    float m_ThrowTimer = 0.0f;
    float m_RegenerationLevel = 0.0f;
    float m_InteractFacing = 0.0f;
    // The weapon selected last (bare hands 0x48000000), and the one to select as soon
    // as switching is allowed (-1 none).
    int32_t m_CurrentWeaponId = int32_t(kBareHands);
    int32_t m_LastIdleAnim = -1;
    int32_t m_ReturnAnim = -1;
    uint8_t m_FrameToggle = 1;
    // Set for the young player variant.
    uint8_t m_Young = 0;
    uint8_t m_AimView = 0;
    int32_t m_ConfusionTimer = 0;
    int16_t m_DecalSequence = 999;
    uint16_t m_SlideChainTimer = 0;
    int16_t m_StandTimer = 0;
    int8_t m_InteractKind = -1;
    int32_t m_WaitingWeaponId = -1;
    uint8_t m_SlideChainCount = 0;
    uint8_t m_StepCounter = 0;
    uint8_t m_TurnSteps = 0;
    uint8_t m_IdleFlags = 0;
    uint8_t m_HitKind = 0;
    uint8_t m_LookCounter = 0;
    uint8_t m_ThrowPhase = 0;
    uint8_t m_LeaveDelay = 0;
    // The player's own light set: no lights, a grey ambient; set-up hands it to the item.
    KWDrawLighting m_LightSet = {{}, {}, {0.5f, 0.5f, 0.5f, 1.0f}, 0.5f, 0.08f, 0, 0.0f};
    XSpringDamper m_FollowSmoother;
    void* m_pUpdraftFan = nullptr;
    // The slide-under trigger in use (null: none).
    void* m_pSlideUnderTrigger = nullptr;
    float m_StickMagnitude = 0.0f;
    float m_StickHeading = 0.0f;
    float m_FloatSpeed = 0.0f, m_FloatAngle = 0.0f;
    float m_AirTime = 0.0f;
    uint32_t m_MoveFlags = 0;
    int32_t m_DazedTimer = 0;
    int16_t m_ReturnState = -1;
    uint8_t m_MoveState = 0;
    uint8_t m_UpdraftLostCounter = 0;
    float m_InvulnerabilityTimer = 0.0f;
    uint8_t m_StaggerCooldown = 0;
    // The current weapon (owned; the bare hand is slot 0's weapon).
    XWeapon* m_pWeapon = nullptr;

    // ----- Ground movement, jumps and landings -----
    // Move flag: slippery ground has been met since it was last left.
    static constexpr uint32_t MOVE_ON_ICE = 0x80;
    // Idle flags: idle weight above 0.5; a list-1 item within 10 units; the nearest one
    // farther; slippery ground met; the long idle played since the last run.
    enum : uint8_t { IDLE_WEARY = 0x01, IDLE_ENEMY_NEAR = 0x02, IDLE_ENEMY_FAR = 0x04, IDLE_ICE = 0x08, IDLE_LONG_DONE = 0x10 };
    // The footstep sounds by ground surface type (rows) and column (left, right, landing).
    static const HashCode kFootstepSounds[5][3];
    // The footstep volume: 100 for the landings (kinds 2 and 5), else the speed in
    // percent within 60..100; times 0.56 for the young player.
    static int32_t FootstepVolume(int kind, float speed, bool young);
    // The step-blend input of the layer's newest controller (the value its anim steps
    // are chosen by); nothing without one.
    static void SetLayerBlend(KWItemAnimator_Anim* anim, int layer, float value);
    // No weapon, or the bare hands of slot 0.
    bool HasBareHands() const;
    // A weapon held in a slot other than 0 (the bare hand's and the gadgets' slot).
    bool HoldsSlotWeapon() const;
    // The airborne states' buttons (slide on landing, a waiting double jump when
    // jumpWaits, a stomp request) and the halved climb against a ceiling.
    void ReadAirButtons(bool jumpWaits);
    // A rail or a hook caught in the descent (true: the frame is taken); else a ledge
    // grab is tried.
    bool TryAirHolds();
    // ----- Combat, targeting and interaction -----
    // The device kind of the interaction in progress and the goal the walk leads to.
    int32_t m_InteractDeviceKind = 0;
    KWVector m_InteractGoal = {0, 0, 0, 1};
    // The icon entity the interaction icon shows (-1: none).
    int32_t m_IconEntity = -1;
    // The bob angle of the interaction icon (one for every player).
    static float s_IconBob;

    // ----- Kept for later work -----
    // The ball variants' start heading (radians).
    float m_StartHeading = 0.0f;
    // The script channel animator that drives the player and the handler that owns it.
    void* m_pControllingChannel = nullptr;
    XItemHandler* m_pController = nullptr;

    // ----- Ball boost pads -----
    // A boost pad's trigger asks the player for a burst: true when granted (the ball
    // forms); the walking player answers false.
    virtual bool ApplyBoostPad(KWTrigger* pad)
    {
        (void)pad;
        return false;
    }

private:
    // Runs the handler of the current state with its flag changes; false when the
    // state's root motion is off.
    bool RunStateHandler();
};

// The current player's handler; null outside a level.
extern XItemHandler_Player* g_PlayerHandler;

#pragma once
// XItemHandler_Player: the hero's item handler. It turns the controls into movement,
// jumps, attacks, hanging, interaction and gadget use through one move-state machine;
// it keeps the player's gadget energy and three inventories (its hit points are the
// hittable base's health and maximum), owns the current weapon, the watch-bot companion
// and the hand model, and steers the animations of the player's skeletal model.
//
// The state families are filled in by later work; their operations are grouped below
// by family and do nothing (answer false) until then, except where another caller
// already reads an answer (noted in the stand-in record).
#include "Code/Game/app/XPlayerInventoryItemTable.h"
#include "Code/Game/app/XPlayerMissionTable.h"
#include "Code/Game/app/XPlayerUpgradeTable.h"
#include "Code/Game/app/XSpringDamper.h"
#include "Code/Game/items/XItemHandler_Character.h"
#include "Kordwell/math/KWVector.h"

#include <cstdint>

class KWItemAnimator;
class XGameControls;
class KWTrigger;
class XItem;
class XPathController;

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
    // Adds the pickup's id and amount to the pickup table; noted as "TryCollectPickup"
    // (id, amount); always true. (Stand-in until the pickup rules land.)
    bool TryCollectPickup(XItemHandler* pickup) override;
    float GetPickupAttractRange() const { return 2.0f; }
    KWVector* GetPickupAttractOffset(KWVector* out) const
    {
        *out = {0.0f, 0.5f, 0.0f, 0.0f};
        return out;
    }

    // ----- Hand model -----
    void CreateHandModel();
    void UpdateHandModel();

    // ----- Ground movement and stick (not built yet) -----
    // False without a controls object; the stick itself is not read yet.
    virtual bool ReadMoveStick();
    virtual void UpdateStanding() {}
    virtual void UpdateRunning() {}
    int PlaceFootEffect(int kind) override { (void)kind; return 0; }
    // ----- Jumps, falls and landings (not built yet) -----
    virtual bool TryJump() { return false; }
    virtual bool TryAirStomp() { return false; }
    virtual void UpdateAirborne() {}
    virtual void UpdateDoubleJump() {}
    virtual void UpdateLanding() {}
    virtual void UpdateStomp() {}
    virtual void UpdateHighFall() {}
    virtual void CheckLanding() {}
    virtual void StartFall() {}
    // Throws the player up to the height (noted as "KnockDown" (height in hundredths)).
    void KnockDown(float height) override;
    virtual void UpdateKnockDown() {}
    // ----- Ledges, fan updrafts and glide (not built yet) -----
    virtual void UpdateGlide() {}
    virtual void UpdateFanFloat() {}
    virtual void ReleaseFan() {}
    virtual void UpdateDropLanding() {}
    virtual void UpdateLedgeGrab() {}
    virtual void UpdateLedgeHang() {}
    virtual void UpdateLedgeClimb() {}
    virtual void StartLedgeDrop() {}
    virtual bool CatchFan() { return false; }
    // ----- Hook rails (not built yet) -----
    virtual void SettleHookGrab() {}
    virtual void UpdateHookRail() {}
    virtual void RideGrabbedItem() {}
    virtual void UpdateHookLetGo() {}
    // ----- Slide, punch, damage and death (not built yet) -----
    virtual bool TryStartSlide() { return false; }
    virtual bool TryStartPunch() { return false; }
    virtual void CheckPunchImpact() {}
    virtual void UpdateSlide() {}
    virtual void UpdatePunch() {}
    virtual void UpdateStagger() {}
    virtual void UpdateDeath() {}
    virtual void CheckDrowning() {}
    virtual void TryShrink() {}
    virtual void UpdateShrunk() {}
    virtual void UpdateInvulnerability() {}
    virtual void UpdateConfusion() {}
    virtual void UpdateDazedTimer() {}
    virtual void OnHarmfulGround() {}
    // ----- Targeting and interaction (not built yet) -----
    virtual void DisplayInteractAwarnessIcon() {}
    virtual void UpdateTargeting() {}
    virtual void UpdateInteraction() {}
    virtual void UpdatePadUse() {}
    virtual void UpdateInteractionInput() {}
    // ----- Watch-bot (not built yet) -----
    // Noted as "CreateWatchBot".
    void CreateWatchBot();
    virtual void UpdateWatchBotControl() {}
    // True while the watch-bot item's handler says the player drives it.
    bool IsDrivingWatchBot() const;
    // Noted as "StartWatchBotControl" and "SetWatchBotCompanionMode".
    void StartWatchBotControl();
    void SetWatchBotCompanionMode();
    // ----- Weapons and gadgets (not built yet: the weapon is a bare hand) -----
    virtual void EquipWeaponSlot(int32_t slot) { (void)slot; }
    virtual void UnequipWeapon() {}
    virtual void UpdateWeaponInput() {}
    virtual void UpdateAimView() {}
    virtual void LeaveAimView() {}
    virtual void UpdateGadgets() {}
    virtual void DoScramblerThrow() {}
    // Noted as "SelectWeapon" (id, flag).
    void SelectWeapon(HashCode id, int32_t flag);
    // ----- Energy regeneration (not built yet): true while regenerating -----
    virtual bool UpdateEnergyRegeneration() { return false; }
    // ----- Rail riding (not built yet) -----
    virtual void UpdateRailRide() {}
    virtual void UpdateRailLeave() {}
    virtual void LeaveRail() {}
    // ----- Ball variants (not built yet) -----
    // The ball variants' placement on the item below; noted as "PlaceOnItem".
    void PlaceOnItem();
    // ----- Pickup attraction (not built yet) -----
    // Noted as "AttractPickup" (the item's kind word); answers m_AttractAnswer.
    bool AttractPickup(XItem* pickup, int32_t a, int32_t b, int32_t c);

    // The ball's boost energy, 0..1 (the player-ball issue's handler spends and
    // recharges it; the health bar's boost meter shows it).
    float m_BoostEnergy = 1.0f;

    // ----- Devices and fans (stand-ins until the player-combat, player-movement and
    // holds-and-rails issues build them) -----
    // Move states the devices read: the repair move (with its start-up count), standing,
    // shopping, and the two watch-bot control states.
    enum : int32_t { MOVE_STANDING = 2, MOVE_WATCHBOT_A = 42, MOVE_REPAIR = 45, MOVE_WATCHBOT_B = 53, MOVE_SHOPPING = 59 };
    // The move flag set while a horizontal fan's stream pushes the player.
    static constexpr uint32_t kFlagInStream = 0x2000000;
    // Frames of the repair move's start-up before the repair advances.
    static constexpr int32_t kRepairStartUp = 20;
    // The item offers itself as the interaction target: item, position, range and facing
    // limit are kept (noted as "OfferInteractTarget" (kind word, range in hundredths)).
    void OfferInteractTarget(XItem* item, const KWVector& position, float range, float facing);
    // The interaction target is cleared when it is the item (noted as
    // "ClearInteractTarget" (item's kind word, 1 when it was cleared)).
    void ClearInteractTarget(const XItem* item);
    // The item the weapon of the slot holds (the gadget's hold); null: none.
    XItem* GetWeaponHeldItem(int32_t slot) const { return slot == 1 ? m_pWeaponHeldItem : nullptr; }
    // The player's fan entry into the column of the fan trigger (noted as "CatchFan").
    void CatchFan(KWTrigger* fan);

    KWVector m_InteractPosition = {0, 0, 0, 1};
    float m_InteractRange = 0.0f;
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
    XItem* m_pInteractIconItem = nullptr;
    // The hand model: an animator on the player's item at the hand marker.
    KWItemAnimator* m_pHandModel = nullptr;
    KWItemAnimator* m_pRailEffect = nullptr;
    XPathController* m_pRailController = nullptr;
    XItem* m_pInvulnerabilityItem = nullptr;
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
    // The current weapon (owned; none while the weapon is a bare hand).
    void* m_pWeapon = nullptr;

    // ----- Kept for later work -----
    // The ball variants' start heading (radians).
    float m_StartHeading = 0.0f;
    // How far pickups are pulled from (units), and what the pull request answers.
    float m_AttractRange = 2.5f;
    bool m_AttractAnswer = true;
    // The script channel animator that drives the player and the handler that owns it.
    void* m_pControllingChannel = nullptr;
    XItemHandler* m_pController = nullptr;

private:
    // Runs the handler of the current state with its flag changes; false when the
    // state's root motion is off.
    bool RunStateHandler();
};

// The current player's handler; null outside a level.
extern XItemHandler_Player* g_PlayerHandler;

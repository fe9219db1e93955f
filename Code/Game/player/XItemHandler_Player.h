#pragma once
// Stand-in for the player's handler (the player-character issue builds it): a character
// handler that keeps the respawn values and the three inventory tables the game
// application reads and restores, copies its item's position for the game view, and
// notes in the stand-in record the calls the player-character, weapons, holds-and-rails
// and player-ball issues build (skin change, energy, weapon choice, watch-bot creation,
// placing the ball). Its hit points are the hittable base's m_Health and m_MaxHealth.
#include "Code/Game/app/XPlayerInventoryItemTable.h"
#include "Code/Game/app/XPlayerMissionTable.h"
#include "Code/Game/app/XPlayerUpgradeTable.h"
#include "Code/Game/items/XItemHandler_Character.h"
#include "Kordwell/math/KWVector.h"

#include <cstdint>

class KWTrigger;
class XItem;

class XItemHandler_Player : public XItemHandler_Character {
public:
    // The tables take the game's definition lists (none without a game application); the
    // player starts at full health.
    XItemHandler_Player();
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // The base update, then the item's position into m_Position.
    bool Update() override;
    // The pickup table for 0x47 ids, the upgrade table for 0x48 ids, else null.
    XInventoryTable* GetInventoryTable(HashCode id) override;
    // Noted as "OnSkinChanged" (word).
    void OnSkinChanged(uint32_t word) override;
    // The gadget energy becomes the value; noted as "SetEnergy" (value's bits).
    void SetEnergy(float energy);
    // Noted as "SelectWeapon" (id, flag).
    void SelectWeapon(HashCode id, int32_t flag);
    // Noted as "CreateWatchBot".
    void CreateWatchBot();
    // The ball variants' placement on the item below; noted as "PlaceOnItem".
    void PlaceOnItem();
    // Noted as "ResetMoveState": the player leaves a special move state.
    void ResetMoveState();
    // Noted as "AttractPickup" (the item's kind word); answers m_AttractAnswer.
    bool AttractPickup(XItem* pickup, int32_t a, int32_t b, int32_t c);
    // Adds the pickup's id and amount to the pickup table; noted as "TryCollectPickup"
    // (id, amount); always true.
    bool TryCollectPickup(XItemHandler* pickup) override;
    // Noted as "StartWatchBotControl" and "SetWatchBotCompanionMode".
    void StartWatchBotControl();
    void SetWatchBotCompanionMode();

    // ----- Devices and fans (stand-ins; the player-character, player-combat, weapons,
    // player-movement and holds-and-rails issues build them) -----
    // Move states the devices read: the repair move (with its start-up count), standing,
    // shopping, and the two watch-bot control states.
    enum : int32_t { MOVE_STANDING = 2, MOVE_WATCHBOT_A = 42, MOVE_REPAIR = 45, MOVE_WATCHBOT_B = 53, MOVE_SHOPPING = 59 };
    // The player flag set while a horizontal fan's stream pushes the player.
    static constexpr uint32_t kFlagInStream = 0x2000000;
    // Frames of the repair move's start-up before the repair advances.
    static constexpr int32_t kRepairStartUp = 20;
    // The item offers itself as the interaction target: item, position, range and facing
    // limit are kept (noted as "OfferInteractTarget" (kind word, range in hundredths)).
    void OfferInteractTarget(XItem* item, const KWVector& position, float range, float facing);
    // The interaction target is cleared when it is the item.
    void ClearInteractTarget(const XItem* item)
    {
        if (m_pInteractTarget && m_pInteractTarget == item) m_pInteractTarget = nullptr;
    }
    // The item the weapon of the slot holds (the gadget's hold); null: none.
    XItem* GetWeaponHeldItem(int32_t slot) const { return slot == 1 ? m_pWeaponHeldItem : nullptr; }
    // Throws the player up to the height (noted as "KnockDown" (height in hundredths)).
    void KnockDown(float height) override;
    // The player's fan entry into the column of the fan trigger (noted as "CatchFan").
    void CatchFan(KWTrigger* fan);

    XItem* m_pInteractTarget = nullptr;
    KWVector m_InteractPosition = {0, 0, 0, 1};
    float m_InteractRange = 0.0f;
    float m_InteractFacing = 0.0f;
    XItem* m_pWeaponHeldItem = nullptr;
    // Frames of the current move's start-up still to run (the repair move starts at 20).
    int32_t m_MoveStartCount = 0;
    // The repair progress the HUD shows, 0..1.
    float m_RepairFraction = 0.0f;
    uint32_t m_PlayerFlags = 0;
    // The fan trigger whose column holds the player; null: none.
    KWTrigger* m_pCurrentFan = nullptr;

    // The waiting weapon id and the current weapon id (-1 none).
    int32_t m_Respawn[2] = {-1, -1};
    // The gadget energy, 0..100 (up to 200 with its pickup).
    float m_Gauge = 1.0f;
    // The gadget action's progress (the gadget gauge's timeline position).
    float m_GadgetProgress = 0.0f;
    // The player item's position; the watch-bot item (its position) and the watch-bot
    // handler's control mode (1 or 2 while the player drives it).
    KWVector m_Position = {0, 0, 0, 1};
    uint8_t m_HasWatchBot = 0;
    KWVector m_WatchBotPosition = {0, 0, 0, 1};
    int32_t m_WatchBotControlMode = 0;
    // The watch-bot's item (null: none); projectiles looking for targets pass it by.
    XItem* m_pWatchBotItem = nullptr;
    XPlayerInventoryItemTable m_Pickups;
    XPlayerUpgradeTable m_Upgrades;
    XPlayerMissionTable m_Missions;
    // The player's move state and the slide-under trigger in use (null: none).
    int32_t m_MoveState = 0;
    void* m_pSlideUnderTrigger = nullptr;
    // Set for the young player variant.
    uint8_t m_Young = 0;
    // The ball variants' start heading (radians).
    float m_StartHeading = 0.0f;
    // How far pickups are pulled from (units), and what the pull request answers.
    float m_AttractRange = 2.5f;
    bool m_AttractAnswer = true;
    // The script channel animator that drives the player and the handler that owns it.
    void* m_pControllingChannel = nullptr;
    XItemHandler* m_pController = nullptr;
};

// The current player's handler; null outside a level.
extern XItemHandler_Player* g_PlayerHandler;

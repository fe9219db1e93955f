#pragma once
// Stand-in for the player's handler (the player issue builds it): the respawn values
// and the three inventory tables the game application reads and restores.
#include "Code/Game/app/XPlayerInventoryItemTable.h"
#include "Code/Game/app/XPlayerMissionTable.h"
#include "Code/Game/app/XPlayerUpgradeTable.h"
#include "Kordwell/math/KWVector.h"

#include <cstdint>

class XItem;

class XItemHandler_Player {
public:
    // The tables take the game's definition lists (none without a game application).
    XItemHandler_Player();

    // The pickup table for 0x47 ids, the upgrade table for 0x48 ids, else null.
    XInventoryTable* GetInventoryTable(HashCode id);

    // The waiting weapon id and the current weapon id (-1 none).
    int32_t m_Respawn[2] = {-1, -1};
    // Hit points and maximum hit points.
    float m_Health[2] = {1.0f, 1.0f};
    // The 0..100 gauge value (up to 200 with its pickup).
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
};

// The current player's handler; null outside a level.
extern XItemHandler_Player* g_PlayerHandler;

class XItem;

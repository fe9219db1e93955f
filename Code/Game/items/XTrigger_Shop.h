#pragma once
// XTrigger_Shop (type 82): a shop. Parameter word 2 is its range (tenths of a unit),
// word 3 its stock, word 4 its options (0x1 range in 3-D, 0x100 light the item). A linked
// non-player character is the shopkeeper and the shop then has no item of its own;
// otherwise the shop's own item tells the player when it is near. Message 0x100 opens the
// shop (ignored under the pause and the other menus unless a cut-scene sent it), 0x200
// closes it. Its record is the interactive device's 28 bytes.
#include "Code/Game/items/XTrigger_Interact.h"

class XTrigger_NPC;

class XTrigger_Shop : public XTrigger_Interact {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    uint32_t GetOptions() const override { return m_Parameters[4]; }
    // Without a linked shopkeeper: the shop's own item (once); then the base activation.
    void Activate() override;
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override;
    // True while the shop item's script time is above 0.
    bool CanInteract() override;

    // Opens the shop window with the stock, the keeper and the keeper's handler; with a
    // keeper the player starts shopping; a linked player trigger records a continue point.
    void Open();
    // The shop window closed: with a keeper, the keeper's first cut-scene starts, then
    // every cut-scene linked from the shop, and the player stands again.
    void StartCutscenes();

    static void* Create();
    static const KWClassRecord s_Class;

    // The player's move states while shopping and after it.
    static constexpr uint8_t kMoveShopping = 59, kMoveStanding = 2;

private:
    XTrigger_NPC* Keeper() const;
    void SendOn(KWTrigger* target);
};

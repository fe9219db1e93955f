#pragma once
// The item effect (kind 1): a particle item that follows the owner item's position and
// rotation, carrying models at the owner's markers.
#include "Code/Game/player/XEffect.h"

class XItem;

class XEffect_Item : public XEffect {
public:
    static constexpr int kKind = 1;

    // Lets go of the item (it stays in the item environment).
    ~XEffect_Item() override;

    int GetKind() const override { return kKind; }
    // No item; follows position and rotation.
    bool Reset() override;
    // An item of the id (entity) from the file (0 or -1: the owner's) with the particle
    // handler, in the item environment with the id's animator; false for id 0 or -1, a
    // file that cannot be had or an item without its handler.
    bool Init(HashCode id, HashCode file) override;
    // Follows the owner, then the lifetime step.
    bool Update() override;
    // Kills the item unless it was deleted first (its handler let go of this effect); agrees.
    bool Stop(bool immediate) override;
    // Marks every animator of the item for removal.
    bool ClearModels() override;
    // The model's animator on the item, bound to the owner's marker when it has one; false
    // without owner, file or item.
    bool AddModel(HashCode model, HashCode file, HashCode marker, HashCode childHash);

    // The particle item; its handler clears it when the item is deleted first.
    XItem* m_pItem = nullptr;

private:
    // The item's handler forgets this effect, and the effect the item.
    void LetGoOfItem();
};

#pragma once
// A rigid body as the animation modifier reads it: orientation, position and the
// placement item that owns it; and the body set that owns a modifier controller. The
// least form the modifier controller needs until physics exists.
#include "Kordwell/math/KWQuat.h"
#include "Kordwell/math/KWVector.h"

class KWPlacementItem;
class KWItemCtrl_AnimModifier;

struct KWPhysicsBody {
    KWQuat m_Orientation{0, 0, 0, 1};
    KWVector m_Position{0, 0, 0, 1};
    KWPlacementItem* m_pOwnerItem = nullptr;
};

struct KWBodySet {
    KWItemCtrl_AnimModifier* m_pModifier = nullptr;  // back-pointer the controller clears
};

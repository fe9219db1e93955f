#pragma once
// The body set that owns a modifier controller. The least form the modifier controller
// needs until the skeletal animator owns its body sets.
class KWItemCtrl_AnimModifier;

struct KWBodySet {
    KWItemCtrl_AnimModifier* m_pModifier = nullptr;  // back-pointer the controller clears
};

#pragma once
// KWPoseSample: what a controller asks of the skeleton when it writes a sampled pose:
// the decoded frame records of one or two anims at frames A and B with the anims they
// come from, the records and anims that give the float channels (the same unless the
// anim takes its channels from another), the two frame fractions, the controller's
// weight, the cross-fade between the anims and the skin the anims were made for.
#include "Kordwell/anim/KWAnimFrameRecord.h"

struct KWGeoAnim;
struct KWGeoRef;

struct KWPoseSample {
    enum { kA1 = 0, kB1 = 1, kA2 = 2, kB2 = 3 };

    KWAnimFrameRecord* m_pKeys[4] = {};
    const KWGeoAnim* m_pAnims[4] = {};
    KWAnimFrameRecord* m_pChannelKeys[4] = {};
    const KWGeoAnim* m_pChannelAnims[4] = {};
    float m_F1 = 0.0f;         // A1 -> B1
    float m_F2 = 0.0f;         // A2 -> B2
    float m_Weight = 1.0f;     // the sample goes over the pose by 1 - weight
    float m_CrossFade = 0.0f;  // anim 1 -> anim 2
    KWGeoRef* m_pAnimSkin = nullptr;
};

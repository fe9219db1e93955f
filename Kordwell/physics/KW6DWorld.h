#pragma once
// KW6DWorld: the rigid-body world the item environment owns: the registry of body
// groups (and, with rigid-body physics, of the constraints joints and contacts make).
// The least form the environment needs until then: the group list, emptied by Clear
// and by the destructor.
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/KWMemory.h"

class KW6DBodyGroup;

class KW6DWorld : public KWObject {
public:
    ~KW6DWorld() { Clear(); }
    void Clear() { m_Groups.ClearGrowableArray(true); }

    GrowableArray<KW6DBodyGroup*> m_Groups{0, 4};
};

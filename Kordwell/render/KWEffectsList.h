#pragma once
// KWEffectsList: the effect systems one requester (an item animator, a game effect)
// asked for. The list does not own its members: their window's effect manager does.
// Every walk reads a node's successor before acting on the node, so a step may unlink it.
#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWList.h"

struct KWClassRecord;
struct KWRenderState;
class KWEffectsSys;
class KWBaseParticleSys;
class KWGeoFile;
class KWPlacementItem;

class KWEffectsList : public KWList {
public:
    // Links the system at the front; its node's owner word becomes this list.
    void Add(KWEffectsSys* system);
    // The first member whose class is the record or derives from it; null when none.
    KWEffectsSys* FindByClass(const KWClassRecord* record) const;
    // Hands every member to its manager's Detach and unlinks it.
    void DetachAll();
    void Clear()
    {
        if (!IsEmpty()) DetachAll();
    }
    // Detach for every member of the class (or derived); the members stay linked.
    void DetachAllOfClass(const KWClassRecord* record);
    // Destroy for every member of the class; a member its manager refuses is unlinked.
    void DestroyAllOfClass(const KWClassRecord* record);
    void SetParamsAll(const KWRenderState& params);

    // A particle system for the owner (may be null) from the particle entry of the hash
    // code in the file, made by the current view's particle manager; the class record,
    // when given, decides the class. Null without a current view or when the bind fails.
    KWBaseParticleSys* CreateParticleSys(KWPlacementItem* owner, KWGeoFile* file, HashCode code,
                                         const KWClassRecord* record);
};

#pragma once
// KW6DWorld: the registry of the six-degree-of-freedom body groups and of the
// constraint records that joints and contacts make. The item environment holds it
// when someone creates one (none does in the frame code) and destroys it with itself.
// Nothing steps the world: the joint and contact lists are filled and pruned for
// whoever steps it.
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/physics/KW6DConstraint.h"

class KW6DBodyGroup;
class KW6DObject;

class KW6DWorld : public KWObject {
public:
    ~KW6DWorld() { Clear(); }

    // Appends the group, resets its forces and makes this its world.
    void AddGroup(KW6DBodyGroup* group);
    void AddJoint(const KW6DConstraint& constraint) { AppendConstraints(&m_Joints, &constraint, 1); }
    void AddContactConstraint(const KW6DConstraint& constraint) { AppendConstraints(&m_Contacts, &constraint, 1); }
    // Copies n records behind the last one, growing by whole grow steps; the index of
    // the first new record (-1 when memory runs out).
    static int AppendConstraints(GrowableArray<KW6DConstraint>* list, const KW6DConstraint* records, int n);
    static void RemoveConstraints(GrowableArray<KW6DConstraint>* list, int index, int n);
    // The object's group entries, then every joint and contact that names it as either
    // body; an empty group list afterwards clears everything.
    void RemoveObject(KW6DObject* object);
    // Frees the storage of all three lists.
    void Clear();

    GrowableArray<KW6DBodyGroup*> m_Groups{0, 4};
    GrowableArray<KW6DConstraint> m_Joints{0, 16};
    GrowableArray<KW6DConstraint> m_Contacts{0, 16};
    float m_WakeDepth = 0.0f;  // body contacts deeper than this wake both bodies
};

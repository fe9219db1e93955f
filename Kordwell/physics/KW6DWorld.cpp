/*
 * Keeps the lists of groups, joints and contacts, which AddGroup and AppendConstraints extend and
 * RemoveObject prunes when a body goes.
 */
#include "Kordwell/physics/KW6DWorld.h"

#include "Kordwell/physics/KW6DBodyGroup.h"

#include <initializer_list>

void KW6DWorld::AddGroup(KW6DBodyGroup* group)
{
    m_Groups.Add(group);
    group->ResetForces();
    group->m_pWorld = this;
}

int KW6DWorld::AppendConstraints(GrowableArray<KW6DConstraint>* list, const KW6DConstraint* records, int n)
{
    const int first = list->GetCount();
    // Room for all n records is secured before the copy, so a failed growth inserts none of them.
    if (first + n > list->GetCapacity() && !list->Grow(first + n)) return -1;
    list->InsertAt(first, records, n);
    return first;
}

void KW6DWorld::RemoveConstraints(GrowableArray<KW6DConstraint>* list, int index, int n) { list->RemoveRange(index, n); }

void KW6DWorld::RemoveObject(KW6DObject* object)
{
    // Walking backwards keeps the indices still to be visited valid when an entry is removed; the
    // constraint loop below relies on the same order.
    for (int i = m_Groups.GetCount() - 1; i >= 0; --i)
        if (static_cast<KW6DObject*>(m_Groups[i]) == object) m_Groups.RemoveRange(i, 1);
    for (GrowableArray<KW6DConstraint>* list : {&m_Joints, &m_Contacts}) {
        for (int i = list->GetCount() - 1; i >= 0; --i) {
            const KW6DConstraint& c = (*list)[i];
            if (c.GetBodyA() == object || c.GetBodyB() == object) RemoveConstraints(list, i, 1);
        }
    }
    if (m_Groups.GetCount() == 0) Clear();
}

void KW6DWorld::Clear()
{
    m_Groups.ClearGrowableArray(true);
    m_Joints.ClearGrowableArray(true);
    m_Contacts.ClearGrowableArray(true);
}

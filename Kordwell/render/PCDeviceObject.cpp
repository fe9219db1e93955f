/*
 * Constructor and destructor keep one file-wide list of live objects, which ReleaseAll walks.
 */
#include "Kordwell/render/PCDeviceObject.h"

namespace {

KWList s_Objects;

}  // namespace

PCDeviceObject::PCDeviceObject()
{
    m_Link.m_pOwner = this;
    s_Objects.AddTail(&m_Link);
}

PCDeviceObject::~PCDeviceObject() { s_Objects.Remove(&m_Link); }

void PCDeviceObject::ReleaseAll()
{
    for (KWListNode* n = s_Objects.m_pFirst; n;) {
        // Read before the call, so the walk survives an object deleting itself there.
        KWListNode* next = n->m_pNext;
        static_cast<Node*>(n)->m_pOwner->ReleaseDeviceResources();
        n = next;
    }
}

int PCDeviceObject::Count() { return s_Objects.Count(); }

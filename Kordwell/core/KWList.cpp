/*
 * Links and unlinks nodes that are embedded in the listed objects, so nothing here allocates or
 * frees memory. Node methods touch just the neighbours, while KWList methods also keep m_pFirst
 * and m_pLast right; both are null on an empty list. No insertion checks whether a node is already
 * linked, so it must be out of its old list first.
 */
#include "Kordwell/core/KWList.h"

void KWListNode::LinkAfter(KWListNode* node)
{
    node->m_pPrev = this;
    node->m_pNext = m_pNext;
    if (m_pNext) m_pNext->m_pPrev = node;
    m_pNext = node;
}

void KWListNode::LinkBefore(KWListNode* node)
{
    node->m_pNext = this;
    node->m_pPrev = m_pPrev;
    if (m_pPrev) m_pPrev->m_pNext = node;
    m_pPrev = node;
}

void KWListNode::Unlink()
{
    if (m_pPrev) m_pPrev->m_pNext = m_pNext;
    if (m_pNext) m_pNext->m_pPrev = m_pPrev;
    m_pPrev = nullptr;
    m_pNext = nullptr;
}

bool KWListNode::WalkWhile(bool (*callback)(KWListNode* node, void* user), void* user)
{
    KWListNode* node = this;
    while (node) {
        KWListNode* next = node->m_pNext;
        if (!callback(node, user)) return false;
        node = next;
    }
    return true;
}

void KWListNodeEx::RemoveFromOwner()
{
    // The word is cast to a list unchecked, so this is for nodes whose word was set to their list,
    // as AddHeadOwned does.
    if (!m_pOwnerOrData) return;
    static_cast<KWList*>(m_pOwnerOrData)->Remove(this);
    m_pOwnerOrData = nullptr;
}

void KWListNodeEx::LinkAfterWithData(KWListNodeEx* node, void* data)
{
    LinkAfter(node);
    node->m_pOwnerOrData = data ? data : node;
}

void KWListNodeEx::LinkBeforeWithData(KWListNodeEx* node, void* data)
{
    LinkBefore(node);
    node->m_pOwnerOrData = data ? data : node;
}

void KWList::AddHead(KWListNode* node)
{
    node->m_pPrev = nullptr;
    node->m_pNext = m_pFirst;
    if (m_pFirst) m_pFirst->m_pPrev = node;
    m_pFirst = node;
    if (!m_pLast) m_pLast = node;
}

void KWList::AddTail(KWListNode* node)
{
    node->m_pNext = nullptr;
    node->m_pPrev = m_pLast;
    if (m_pLast) m_pLast->m_pNext = node;
    m_pLast = node;
    if (!m_pFirst) m_pFirst = node;
}

void KWList::InsertBefore(KWListNode* member, KWListNode* node)
{
    // On an empty list member isn't read and may be null.
    if (!m_pFirst) {
        AddHead(node);
        return;
    }
    member->LinkBefore(node);
    // LinkBefore knows nothing of the list, so a new first node has to be recorded here.
    if (member == m_pFirst) m_pFirst = node;
}

void KWList::Remove(KWListNode* node)
{
    // The ends are moved before Unlink clears the node's links. For a single node both tests hold,
    // and the list becomes empty.
    if (node == m_pFirst) m_pFirst = node->m_pNext;
    if (node == m_pLast) m_pLast = node->m_pPrev;
    node->Unlink();
}

KWListNode* KWList::RemoveHead()
{
    KWListNode* node = m_pFirst;
    if (node) Remove(node);
    return node;
}

KWListNode* KWList::RemoveTail()
{
    KWListNode* node = m_pLast;
    if (node) Remove(node);
    return node;
}

bool KWList::Contains(const KWListNode* node) const
{
    for (const KWListNode* n = m_pFirst; n; n = n->m_pNext)
        if (n == node) return true;
    return false;
}

int KWList::Count() const
{
    int count = 0;
    for (const KWListNode* n = m_pFirst; n; n = n->m_pNext) ++count;
    return count;
}

void KWList::AddHeadOwned(KWListNodeEx* node)
{
    AddHead(node);
    node->m_pOwnerOrData = this;
}

void KWList::AddHeadWithData(KWListNodeEx* node, void* data)
{
    AddHead(node);
    node->m_pOwnerOrData = data ? data : node;
}

void KWList::AddTailWithData(KWListNodeEx* node, void* data)
{
    AddTail(node);
    node->m_pOwnerOrData = data ? data : node;
}

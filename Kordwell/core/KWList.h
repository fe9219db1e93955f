#pragma once
// Intrusive doubly linked lists. A KWListNode {previous, next} is embedded in the
// listed object; KWList {first, last} heads a list. KWListNodeEx adds a third word that
// names the node's list (owner) or carries a user word (data).

struct KWListNode {
    KWListNode* m_pPrev = nullptr;
    KWListNode* m_pNext = nullptr;

    // Links node directly after (before) this node; no list head is touched.
    void LinkAfter(KWListNode* node);
    void LinkBefore(KWListNode* node);
    // Joins the neighbours and clears this node's links.
    void Unlink();
    // From this node onward: reads the next node, then calls callback(node, user); a
    // false result ends the walk with false. The callback may unlink or delete the node
    // it is given.
    bool WalkWhile(bool (*callback)(KWListNode* node, void* user), void* user);
};

class KWList;

struct KWListNodeEx : KWListNode {
    void* m_pOwnerOrData = nullptr;

    // When the third word names a list: removes the node from it and clears the word.
    void RemoveFromOwner();
    // LinkAfter/LinkBefore that set the third word to data, or to the node itself when
    // data is null.
    void LinkAfterWithData(KWListNodeEx* node, void* data);
    void LinkBeforeWithData(KWListNodeEx* node, void* data);
};

class KWList {
public:
    KWListNode* m_pFirst = nullptr;
    KWListNode* m_pLast = nullptr;

    bool IsEmpty() const { return !m_pFirst; }
    void AddHead(KWListNode* node);
    void AddTail(KWListNode* node);
    // node goes in front of member (at the head on an empty list).
    void InsertBefore(KWListNode* member, KWListNode* node);
    void Remove(KWListNode* node);
    KWListNode* RemoveHead();
    KWListNode* TakeHead() { return RemoveHead(); }
    KWListNode* RemoveTail();
    bool Contains(const KWListNode* node) const;
    int Count() const;

    // AddHead of a node whose third word becomes this list.
    void AddHeadOwned(KWListNodeEx* node);
    // Adds a node whose third word becomes data, or the node itself when data is null.
    void AddHeadWithData(KWListNodeEx* node, void* data);
    void AddTailWithData(KWListNodeEx* node, void* data);

    // From the given object (or the first) to the end: reads the next node, removes the
    // object's node and deletes the object. T names its node m_ListNode and maps a node
    // back to its object with T::FromListNode.
    template <typename T>
    void DeleteAll(T* first = nullptr)
    {
        KWListNode* node = first ? &first->m_ListNode : m_pFirst;
        while (node) {
            KWListNode* next = node->m_pNext;
            Remove(node);
            delete T::FromListNode(node);
            node = next;
        }
    }
};

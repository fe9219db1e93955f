/*
 * Exercises a doubly linked list whose nodes belong to the caller: they sit on the stack or inside
 * a larger object, and linking one allocates nothing. Plain nodes first go through insertion and
 * removal at both ends and in the middle. Nodes with an extra word, which holds the owning list or
 * a caller's pointer, follow. Last come heap objects with an embedded node, deleted during a walk
 * and by DeleteAll, with a live count to show that none remains.
 */
#include "Kordwell/core/KWList.h"

#include <gtest/gtest.h>

#include <vector>

#include "Kordwell/core/KWMemory.h"

namespace {

// The node sits at the start of a standard-layout part, so the part is found from it.
struct ItemLinks {
    KWListNode m_ListNode;
};

// KWObject is the first base, so the node need not lie at the object's own address. FromListNode
// therefore goes to ItemLinks first and lets static_cast subtract the base offset; a direct
// reinterpret_cast to Item would skip that.
struct Item : KWObject, ItemLinks {
    explicit Item(int v) : value(v) { ++alive; }
    virtual ~Item() { --alive; }
    int value;
    static Item* FromListNode(KWListNode* node) { return static_cast<Item*>(reinterpret_cast<ItemLinks*>(node)); }
    static int alive;
};
int Item::alive = 0;

std::vector<KWListNode*> Walk(const KWList& list)
{
    std::vector<KWListNode*> out;
    for (KWListNode* n = list.m_pFirst; n; n = n->m_pNext) out.push_back(n);
    return out;
}

TEST(KWListTest, AddInsertRemove)
{
    KWList list;
    KWListNode a, b, c, d;
    EXPECT_EQ(list.RemoveTail(), nullptr);
    EXPECT_EQ(list.RemoveHead(), nullptr);
    list.InsertBefore(nullptr, &b);  // empty list: at the head
    list.AddHead(&a);
    list.AddTail(&d);
    list.InsertBefore(&d, &c);
    EXPECT_EQ(Walk(list), (std::vector<KWListNode*>{&a, &b, &c, &d}));
    EXPECT_EQ(list.m_pLast, &d);
    EXPECT_EQ(d.m_pPrev, &c);
    EXPECT_EQ(list.Count(), 4);
    EXPECT_TRUE(list.Contains(&c));
    list.Remove(&a);
    EXPECT_EQ(list.m_pFirst, &b);
    EXPECT_EQ(a.m_pNext, nullptr);
    EXPECT_EQ(list.RemoveTail(), &d);
    EXPECT_EQ(list.m_pLast, &c);
    EXPECT_EQ(list.TakeHead(), &b);
    list.Remove(&c);  // the only node
    EXPECT_EQ(list.m_pFirst, nullptr);
    EXPECT_EQ(list.m_pLast, nullptr);
    EXPECT_FALSE(list.Contains(&c));
}

TEST(KWListTest, OwnerAndDataWords)
{
    KWList list;
    KWListNodeEx owned, withData, self, after;
    int payload = 0;
    list.AddHeadOwned(&owned);
    EXPECT_EQ(owned.m_pOwnerOrData, &list);
    list.AddTailWithData(&withData, &payload);
    EXPECT_EQ(withData.m_pOwnerOrData, &payload);
    // Null data is not stored as null: the node's own address goes into the word instead.
    list.AddHeadWithData(&self, nullptr);
    EXPECT_EQ(self.m_pOwnerOrData, &self);
    owned.LinkAfterWithData(&after, nullptr);
    EXPECT_EQ(owned.m_pNext, &after);
    EXPECT_EQ(after.m_pNext, &withData);
    EXPECT_EQ(withData.m_pPrev, &after);
    owned.RemoveFromOwner();
    EXPECT_EQ(owned.m_pOwnerOrData, nullptr);
    EXPECT_EQ(Walk(list), (std::vector<KWListNode*>{&self, &after, &withData}));
    owned.RemoveFromOwner();  // no owner: nothing
}

TEST(KWListTest, WalkSurvivesDeletingTheCurrentNode)
{
    KWList list;
    for (int i = 0; i < 5; ++i) list.AddTail(&(new Item(i))->m_ListNode);
    struct Ctx { KWList* list; std::vector<int> seen; };
    Ctx ctx{&list, {}};
    auto visit = [](KWListNode* node, void* user) {
        auto* c = static_cast<Ctx*>(user);
        Item* item = Item::FromListNode(node);
        c->seen.push_back(item->value);
        if (item->value % 2 == 0) {
            // Unlinking clears the node's links and the object is then freed, so WalkWhile has to
            // fetch the next node before it calls the visitor.
            c->list->Remove(node);
            delete item;
        }
        return item != nullptr;
    };
    EXPECT_TRUE(list.m_pFirst->WalkWhile(visit, &ctx));
    EXPECT_EQ(ctx.seen, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(list.Count(), 2);
    auto stopAtFirst = [](KWListNode*, void*) { return false; };
    EXPECT_FALSE(list.m_pFirst->WalkWhile(stopAtFirst, nullptr));

    // DeleteAll from a given object onward, then from the first.
    list.AddTail(&(new Item(9))->m_ListNode);
    // The walk left 1 and 3, and 9 was appended. Starting at the second object deletes 3 and 9 and
    // leaves 1.
    list.DeleteAll(Item::FromListNode(list.m_pFirst->m_pNext));
    EXPECT_EQ(list.Count(), 1);
    list.DeleteAll<Item>();
    EXPECT_EQ(list.m_pFirst, nullptr);
    EXPECT_EQ(Item::alive, 0);
}

}  // namespace

#pragma once
// KWItemHandler: the abstract base of an item's behaviour. Its operations are the whole
// contract between an item and the game's behaviour classes; queries answer 0 for yes
// and 5 for no or unknown.
#include "Kordwell/core/KWClassRecord.h"
#include "Kordwell/core/KWMemory.h"

#include <cstdint>

class KWItem;
class KWPlacementItem;

class KWItemHandler : public KWObject {
public:
    KWItemHandler() = default;
    virtual const KWClassRecord* GetClass() const { return &s_Class; }
    virtual ~KWItemHandler() = 0;
    // Once, after the handler is attached to its item.
    virtual bool SetUp() { return true; }
    // Every frame the item is active, before its animators.
    virtual bool Update() { return true; }
    // After the animators, when the item's flag 0x0004 is set.
    virtual bool PostUpdate() { return true; }
    // Events and queries pass pointer-width words, so that a keyframe script can hand
    // over an event record and itself: PostEvent(event hash code or event record,
    // value or script animator). The word carries the XItemHandlerEvent (hash type
    // 0x16) and, for HandleQuery, the XItemHandlerQuery (hash type 0x15; answered 0 for
    // yes, 5 for no).
    virtual int PostEvent(uintptr_t /*event*/, uintptr_t /*value*/) { return 0; }
    // A keyframe script's notification: (event record, script animator).
    virtual int ReservedOperation2(uintptr_t /*event*/, uintptr_t /*value*/) { return 0; }
    // (query hash code or event record, out value pointer or script animator).
    virtual int HandleQuery(uintptr_t /*query*/, uintptr_t /*out*/) { return 5; }
    // A skeletal animator's command 0x0c000006: (play-list table entry, command record,
    // skeletal animator). No handler of the game overrides it.
    virtual int ReservedOperation3(uintptr_t /*playList*/, uintptr_t /*command*/, uintptr_t /*animator*/) { return 0; }

    // The topmost node of the owner's hierarchy, null when never attached.
    KWPlacementItem* GetRootItem() const;

    static const KWClassRecord s_Class;

    KWItem* m_pOwner = nullptr;
};

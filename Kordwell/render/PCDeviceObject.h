#pragma once
// PCDeviceObject: the base of everything that holds device resources. Each object is
// linked into the device-object list while it lives, so that the display can make all
// of them give up their resources in one walk before a reset; the objects rebuild them
// on their next use.
#include "Kordwell/core/KWList.h"
#include "Kordwell/core/KWMemory.h"

class PCDeviceObject : public KWObject {
public:
    PCDeviceObject();
    virtual ~PCDeviceObject();
    PCDeviceObject(const PCDeviceObject&) = delete;
    PCDeviceObject& operator=(const PCDeviceObject&) = delete;

    virtual void ReleaseDeviceResources() = 0;

    // Every object's ReleaseDeviceResources, in the order they were made.
    static void ReleaseAll();
    // The live objects (for tests and diagnostics).
    static int Count();

    // The list node knows its object (the object is not standard-layout, so the node
    // cannot be mapped back by its offset).
    struct Node : KWListNode {
        PCDeviceObject* m_pOwner;
    };
    Node m_Link;
};

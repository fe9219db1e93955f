#pragma once
// An owning list of keyed objects: destroying or clearing it deletes every element
// through its virtual destructor and frees the array.
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/KWMemory.h"

#include <cstdint>

// An element: an object with a virtual destructor and its key (-1 after construction).
class XOwnedObject : public KWObject {
public:
    virtual ~XOwnedObject() = default;
    int32_t m_Key = -1;
};

class XOwnedObjectList {
public:
    XOwnedObjectList() = default;
    ~XOwnedObjectList() { Clear(); }
    XOwnedObjectList(const XOwnedObjectList&) = delete;
    XOwnedObjectList& operator=(const XOwnedObjectList&) = delete;

    // Takes ownership; false (and the object deleted) when the array cannot grow.
    bool Add(XOwnedObject* object)
    {
        if (m_Objects.Add(object) >= 0) return true;
        delete object;
        return false;
    }
    void Clear()
    {
        for (XOwnedObject* o : m_Objects) delete o;
        m_Objects.ClearGrowableArray(true);
    }
    int32_t GetCount() const { return m_Objects.GetCount(); }
    XOwnedObject* Get(int32_t i) const { return m_Objects[i]; }

private:
    GrowableArray<XOwnedObject*> m_Objects{0, 4};
};

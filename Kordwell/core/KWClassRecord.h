#pragma once
// KWClassRecord: the static description of a registered class. Objects answer
// their record from a fixed virtual operation (GetClass), is-kind-of tests walk the
// parent records, and level data creates objects through the create function.
// Records are static and never written at run time.
//
// Classes of objects used in place inside loaded files also keep their operation
// table here: installing such a class writes a 32-bit handle of the record over the
// object's stored class code, and the object's operations dispatch through the
// record's table (see KWGeoCommonObject.h).
#include <cstdint>

struct KWClassRecord {
    const KWClassRecord* m_Parent;  // the base class's record, or null
    const char* m_Name;
    int32_t m_InstanceSize;         // bytes
    // Allocates the instance size on the engine heap and constructs the object;
    // null for abstract classes and for objects that live inside loaded files.
    // Returns null when the allocation fails.
    void* (*m_Create)();
    // Operation table of in-place objects (null for ordinary classes).
    const void* m_Ops;

    // True when this record or one of its ancestors is `ancestor`.
    bool IsKindOf(const KWClassRecord* ancestor) const
    {
        for (const KWClassRecord* r = this; r; r = r->m_Parent) {
            if (r == ancestor) return true;
        }
        return false;
    }

    // A new object of the class, or null (no create function, or no memory).
    void* Create() const { return m_Create ? m_Create() : nullptr; }
};

// is-kind-of(object, record): false for a null object.
template <typename T>
inline bool IsKindOf(const T* object, const KWClassRecord* record)
{
    return object && object->GetClass()->IsKindOf(record);
}

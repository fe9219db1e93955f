#pragma once
// KWGeoCommonObject (class code 0x000): the common base of the objects used in
// place inside geometry files.
//
// An object in a file starts with its 32-bit class code. Installing its class
// (ConstructGeoObject) replaces that word with a 32-bit handle of the class's
// KWClassRecord; the object's operations then dispatch through the record's
// operation table, which starts with KWGeoCommonOps. The objects are plain
// standard-layout views over the file's bytes, never C++ polymorphic classes.
//
// A derived in-place kind holds its base as its first member and its operation
// table holds the base's table as its first member, so that a pointer to either is
// a pointer to its base:
//
//   struct KWGeoBaseEntity { KWGeoCommonObject m_Base; uint32_t m_Flags; ... };
//   struct KWGeoEntityOps { KWGeoCommonOps m_Common; ... further operations ... };
#include <cstdint>

#include "Kordwell/core/KWClassRecord.h"
#include "Platform/Address32.h"

struct KWGeoFileHeader;
struct KWGeoTableEntry;
struct KWGeoCommonObject;

// The common operations, in slot order after GetClass (which is the record itself).
struct KWGeoCommonOps {
    // Called once right after installation.
    void (*Link)(KWGeoCommonObject* self, KWGeoFileHeader* header, KWGeoTableEntry* entry);
    // Called before the object's part goes away.
    void (*Unlink)(KWGeoCommonObject* self, KWGeoFileHeader* header, KWGeoTableEntry* entry);
    // The kind-specific operation (drawing, for mesh entities and faces).
    void (*Draw)(KWGeoCommonObject* self, void* records, uint32_t flags);
    // The object's data.
    void* (*GetData)(KWGeoCommonObject* self);
};

struct KWGeoCommonObject {
    // The stored class code; after installation the 32-bit handle of the class record.
    uint32_t m_Class;

    static constexpr int32_t kClassCode = 0x000;
    static const KWClassRecord s_Class;
    static const KWGeoCommonOps s_Ops;

    const KWClassRecord* GetClass() const { return Platform::FromAddr32<const KWClassRecord>(m_Class); }
    const KWGeoCommonOps& Ops() const { return *static_cast<const KWGeoCommonOps*>(GetClass()->m_Ops); }
    bool IsKindOf(const KWClassRecord* record) const { return GetClass()->IsKindOf(record); }

    void Link(KWGeoFileHeader* header, KWGeoTableEntry* entry) { Ops().Link(this, header, entry); }
    void Unlink(KWGeoFileHeader* header, KWGeoTableEntry* entry) { Ops().Unlink(this, header, entry); }
    void Draw(void* records, uint32_t flags) { Ops().Draw(this, records, flags); }
    void* GetData() { return Ops().GetData(this); }

    // Base bodies that derived kinds reuse in their tables.
    static void BaseLink(KWGeoCommonObject*, KWGeoFileHeader*, KWGeoTableEntry*) {}
    static void BaseUnlink(KWGeoCommonObject*, KWGeoFileHeader*, KWGeoTableEntry*) {}
    static void BaseDraw(KWGeoCommonObject*, void*, uint32_t) {}
    // The one shared empty record (the common base, maps and faces answer it).
    static void* EmptyData(KWGeoCommonObject* self);
    // What follows the object's first 16 bytes (the default data of most kinds).
    static void* DataAfterHeader(KWGeoCommonObject* self);

    // The installer registered for class code 0x000.
    static bool Install(void* object, uint32_t space, int32_t registryIndex);
};

#pragma once
// The registry of geometry class codes: which class an object inside a loaded
// file gets from the 32-bit class code it stores in its first word.
//
// Each class registers an installer once during static construction (at
// KW_PRIO_ENGINE_CLASSES). The registry is kept sorted by class code; a code
// registered twice keeps both entries, the newer after the older. An unknown code
// installs the class of the lowest code, the common base 0x000, so that it yields
// a plain common object; an empty registry stops the program.
//
// A class registers itself in its own source file:
//   struct Registration {
//       Registration() { RegisterGeoClass(&KWGeoEntity::Install, KWGeoEntity::kClassCode); }
//   };
//   Registration s_Registration KW_STATIC_ORDER(KW_PRIO_ENGINE_CLASSES);
#include <cstdint>

#include "Kordwell/core/KWMemory.h"

struct KWClassRecord;

// Makes the object at `object` an object of the installer's class: writes the
// class handle over the stored class code and constructs the embedded members that
// need it. `space` is the number of bytes the object has inside its image; an
// installer installs nothing (and reports it) when the class's instance size does
// not fit, and returns false. `registryIndex` is the registry entry used.
using KWGeoInstaller = bool (*)(void* object, uint32_t space, int32_t registryIndex);

struct KWGeoClassEntry {
    KWGeoInstaller m_Installer;
    int32_t m_ClassCode;
};

// A growable array of {installer, class code} (grow step 16) in engine memory.
class KWGeoClassRegistry : public KWObject {
public:
    KWGeoClassRegistry() = default;
    ~KWGeoClassRegistry() { Free(); }
    KWGeoClassRegistry(const KWGeoClassRegistry&) = delete;
    KWGeoClassRegistry& operator=(const KWGeoClassRegistry&) = delete;

    // Inserts before the first entry whose class code is greater.
    void Register(KWGeoInstaller installer, int32_t classCode);
    // Runs the installer of the class code (of entry 0 for an unknown code).
    // Stops the program when the registry is empty.
    bool Construct(void* object, int32_t classCode, uint32_t space) const;
    // The entry index of a class code (binary search), or -1.
    int32_t Find(int32_t classCode) const;
    void Free();

    int32_t Count() const { return m_Used; }
    const KWGeoClassEntry& Entry(int32_t i) const { return m_Entries[i]; }

private:
    int32_t m_Allocated = 0;
    int32_t m_GrowStep = 16;
    int32_t m_Used = 0;
    KWGeoClassEntry* m_Entries = nullptr;
};

// The program's registry: created on the first registration, freed at exit.
void RegisterGeoClass(KWGeoInstaller installer, int32_t classCode);
// Installs the class of `classCode` on the object (see KWGeoClassRegistry::Construct).
bool ConstructGeoObject(void* object, int32_t classCode, uint32_t space);
// Frees the registry and forgets it; safe to call more than once.
void FreeGeoClassRegistry();
// The program's registry, or null before the first registration.
const KWGeoClassRegistry* GetGeoClassRegistry();

// A check every installation passes before it writes: the object's bytes
// [object, object + instance size) must be free for it (the geometry-file linker keeps
// objects off the file's header and tables). Null: no check.
using KWGeoInstallGuard = bool (*)(const void* object, uint32_t size);
// Sets the guard; returns the previous one.
KWGeoInstallGuard SetGeoInstallGuard(KWGeoInstallGuard guard);

// The common part of every installer: checks that the object is 4-byte aligned and
// that `space` holds the record's instance size, then writes the record's 32-bit
// handle over the class code. Reports and returns false otherwise.
bool InstallGeoClassRecord(void* object, uint32_t space, const KWClassRecord& record);

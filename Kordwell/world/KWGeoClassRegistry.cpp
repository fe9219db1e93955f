/*
 * Maps 32-bit class codes to installers through a sorted array, and turns the class code at the
 * start of an object into a handle of its class record. Registrations fill the array, construction
 * finds the code by binary search and calls its installer, and installers can share
 * InstallGeoClassRecord for the checks and the write. The registry and the install guard are
 * shared by the whole program and are not locked.
 */
#include "Kordwell/world/KWGeoClassRegistry.h"

#include <cstdio>
#include <cstdlib>

#include "Kordwell/core/KWClassRecord.h"
#include "Kordwell/core/KWLog.h"
#include "Kordwell/core/KWStaticOrder.h"
#include "Platform/Address32.h"

namespace {

// Starts as a plain null pointer, so a registration from another source file's static constructor
// can create the registry whatever the order of construction.
KWGeoClassRegistry* s_Registry = nullptr;
KWGeoInstallGuard s_InstallGuard = nullptr;

// Frees the program's registry at exit, after every static that may install classes.
struct RegistryReleaser {
    ~RegistryReleaser() { FreeGeoClassRegistry(); }
};
RegistryReleaser s_RegistryReleaser KW_STATIC_ORDER(KW_PRIO_ENGINE_CLASSES);

}  // namespace

void KWGeoClassRegistry::Register(KWGeoInstaller installer, int32_t classCode)
{
    if (m_Used == m_Allocated) {
        const int32_t allocated = m_Allocated + m_GrowStep;
        auto* grown = static_cast<KWGeoClassEntry*>(
            MemRealloc(m_Entries, static_cast<uint32_t>(allocated * sizeof(KWGeoClassEntry))));
        if (!grown) KWFatal("RegisterGeoClass - out of memory for the geometry class registry");
        m_Entries = grown;
        m_Allocated = allocated;
    }
    // Larger codes move up one place and equal ones stay, so adding 5 to {0, 5, 9} shifts only the
    // 9 and lands at index 2.
    int32_t at = m_Used;
    while (at > 0 && m_Entries[at - 1].m_ClassCode > classCode) {
        m_Entries[at] = m_Entries[at - 1];
        --at;
    }
    m_Entries[at] = {installer, classCode};
    ++m_Used;
}

int32_t KWGeoClassRegistry::Find(int32_t classCode) const
{
    const int32_t n = m_Used;
    if (n == 0) return -1;
    int32_t low = 0, high = n - 1, probe = n / 2;
    for (;;) {
        const int32_t c = m_Entries[probe].m_ClassCode;
        if (c == classCode) return probe;
        if (probe == low) return -1;
        if (c < classCode) {
            low = probe;
            // Rounds up so that the upper end still gets probed: looking for 9 in {0, 5, 9} probes
            // 1, then (1 + 2 + 1) / 2 = 2. Rounding down would give 1 again, equal to low, and end
            // the search with -1.
            probe = (low + high + 1) / 2;
        } else {
            high = probe;
            probe = (low + high) / 2;
        }
    }
}

bool KWGeoClassRegistry::Construct(void* object, int32_t classCode, uint32_t space) const
{
    if (m_Used == 0) KWFatal("ConstructGeoObject - the geometry class registry is empty");
    int32_t index = Find(classCode);
    if (index < 0) index = 0;  // an unknown class code installs the common base
    return m_Entries[index].m_Installer(object, space, index);
}

void KWGeoClassRegistry::Free()
{
    if (m_Entries) MemFree(m_Entries);
    m_Entries = nullptr;
    m_Allocated = 0;
    m_Used = 0;
}

void RegisterGeoClass(KWGeoInstaller installer, int32_t classCode)
{
    if (!s_Registry) s_Registry = new KWGeoClassRegistry;
    s_Registry->Register(installer, classCode);
}

bool ConstructGeoObject(void* object, int32_t classCode, uint32_t space)
{
    if (!s_Registry) KWFatal("ConstructGeoObject - no geometry class is registered");
    return s_Registry->Construct(object, classCode, space);
}

void FreeGeoClassRegistry()
{
    delete s_Registry;
    s_Registry = nullptr;
}

const KWGeoClassRegistry* GetGeoClassRegistry() { return s_Registry; }

KWGeoInstallGuard SetGeoInstallGuard(KWGeoInstallGuard guard)
{
    const KWGeoInstallGuard previous = s_InstallGuard;
    s_InstallGuard = guard;
    return previous;
}

bool InstallGeoClassRecord(void* object, uint32_t space, const KWClassRecord& record)
{
    if ((reinterpret_cast<uintptr_t>(object) & 3) != 0) {
        KWLogError("ConstructGeoObject - %s object at %p is misaligned: not installed\n", record.m_Name, object);
        return false;
    }
    if (record.m_InstanceSize < 4 || space < static_cast<uint32_t>(record.m_InstanceSize)) {
        KWLogError("ConstructGeoObject - %s needs %d bytes, the object at %p has %u: not installed\n", record.m_Name,
                    record.m_InstanceSize, object, space);
        return false;
    }
    // The guard is asked last, once the size is known to fit, and before the first write, so a
    // refused object keeps its class code.
    if (s_InstallGuard && !s_InstallGuard(object, uint32_t(record.m_InstanceSize))) {
        KWLogError("ConstructGeoObject - %s object at %p overlaps data it may not write: not installed\n",
                   record.m_Name, object);
        return false;
    }
    const uint32_t handle = Platform::ToAddr32(&record);
    *static_cast<uint32_t*>(object) = handle;
    return true;
}

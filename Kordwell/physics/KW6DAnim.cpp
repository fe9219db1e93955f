/*
 * Allocates, measures and frees a pointer array whose length is stored just before it, so the
 * pointer handed out is not the start of its heap block.
 */
#include "Kordwell/physics/KW6DAnim.h"

#include <cstring>
#include <new>

const KWClassRecord KW6DAnim::s_Class = {&KW6DBodyGroup::s_Class, "KW6DAnim", sizeof(KW6DAnim), &KW6DAnim::Create,
                                         nullptr};

namespace {

constexpr size_t kCountBytes = 8;

}  // namespace

KWItemPhysics** KW6DAnim::AllocateObjects(uint32_t n)
{
    // The 64-bit sum cannot wrap before the size check; with 8-byte pointers, n = 3 takes 8 + 24 =
    // 32 bytes.
    const uint64_t bytes = kCountBytes + uint64_t(n) * sizeof(KWItemPhysics*);
    if (bytes > UINT32_MAX) return nullptr;
    auto* block = static_cast<uint8_t*>(MemAlloc(uint32_t(bytes)));
    if (!block) return nullptr;
    std::memset(block, 0, size_t(bytes));
    std::memcpy(block, &n, sizeof(n));
    return reinterpret_cast<KWItemPhysics**>(block + kCountBytes);
}

uint32_t KW6DAnim::ObjectCount(KWItemPhysics** objects)
{
    uint32_t n;
    std::memcpy(&n, reinterpret_cast<uint8_t*>(objects) - kCountBytes, sizeof(n));
    return n;
}

KW6DAnim::~KW6DAnim()
{
    if (m_pAnimObjects) {
        const uint32_t n = ObjectCount(m_pAnimObjects);
        for (uint32_t i = 0; i < n; ++i) delete m_pAnimObjects[i];
        MemFree(reinterpret_cast<uint8_t*>(m_pAnimObjects) - kCountBytes);
        m_pAnimObjects = nullptr;
    }
    MemFree(m_pRing);
    // The base destructor runs next and frees m_pRing too; the null keeps it from freeing the same
    // block twice.
    m_pRing = nullptr;
}

void* KW6DAnim::Create()
{
    void* mem = MemAlloc(sizeof(KW6DAnim));
    return mem ? new (mem) KW6DAnim() : nullptr;
}

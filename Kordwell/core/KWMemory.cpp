/*
 * Routes allocation calls to the engine heaps. A new block comes from g_CurrentHeap, while
 * resizing, freeing, deferred freeing and move callbacks find the heap from the address with
 * FindHeap, so a block returns to its own heap even when the current heap has changed since. The
 * owner and relocatable setters need no heap: they edit the block header reached from the data
 * pointer.
 */
#include "Kordwell/core/KWMemory.h"

#include <new>

#include "Kordwell/core/KWHeap.h"
#include "Kordwell/core/KWLog.h"
#include "Platform/Address32.h"

uint8_t g_MemOutOfMemory = 0;
uint8_t g_MemRecoveryEnabled = 0;

void* MemAlloc(uint32_t size, uint32_t flags)
{
    if (!g_CurrentHeap) KWFatal("MemAlloc: no engine heap exists (%u bytes requested)", size);
    return g_CurrentHeap->Alloc(size, flags);
}

void* MemRealloc(void* data, uint32_t size)
{
    if (!data) return MemAlloc(size, 0);
    KWHeap* heap = FindHeap(data);
    if (!heap) KWFatal("MemRealloc: address %p is in no heap", data);
    return heap->Realloc(data, size);
}

void MemFree(void* data)
{
    if (!data) return;
    KWHeap* heap = FindHeap(data);
    if (!heap) KWFatal("MemFree: address %p is in no heap", data);
    heap->Free(KWBlockHeader::FromData(data));
}

void MemSetOwner(void* data, void* holderAddress)
{
    KWBlockHeader* h = KWBlockHeader::FromData(data);
    h->m_pOwner = Platform::ToAddr32(holderAddress);
    // A null holder address clears the record and writes nothing else.
    if (holderAddress) *static_cast<void**>(holderAddress) = data;
}

void MemSetOwner32(void* data, uint32_t* holderCell)
{
    KWBlockHeader* h = KWBlockHeader::FromData(data);
    if (!holderCell) {
        h->m_pOwner = 0;
        return;
    }
    // A 4-aligned address has its two low bits clear; the KW_OWNER_CELL32 mark is then ORed into
    // the same word as the address.
    if (reinterpret_cast<uintptr_t>(holderCell) & 3) KWFatal("MemSetOwner32: holder cell %p is misaligned", static_cast<void*>(holderCell));
    h->m_pOwner = Platform::ToAddr32(holderCell) | KW_OWNER_CELL32;
    *holderCell = Platform::ToAddr32(data);
}

void MemSetRelocatable(void* data, bool relocatable)
{
    if (!data) return;
    KWBlockHeader* h = KWBlockHeader::FromData(data);
    if (relocatable)
        h->m_SizeFlags |= KW_BLOCK_RELOCATABLE;
    else
        h->m_SizeFlags &= ~KW_BLOCK_RELOCATABLE;
}

void MemSetMoveCallback(void* data, KWMoveCallback callback)
{
    if (!data) return;
    KWHeap* heap = FindHeap(data);
    if (!heap) KWFatal("MemSetMoveCallback: address %p is in no heap", data);
    heap->SetMoveCallback(KWBlockHeader::FromData(data), callback);
}

void MemFreeDeferred(void* data, uint16_t countdown, uint16_t reload)
{
    if (!data) return;
    KWHeap* heap = FindHeap(data);
    if (!heap) KWFatal("MemFreeDeferred: address %p is in no heap", data);
    heap->FreeDeferred(data, countdown, reload);
}

void MemUpdate(int recoveryArg, int passes)
{
    // A pass covers the whole table before the next begins, skipping empty entries: two heaps and
    // two passes run A, B, A, B. Recovery comes after the last pass, at most once per call.
    for (int pass = 0; pass < passes; ++pass)
        for (KWHeap* heap : g_HeapTable)
            if (heap) heap->Update();
    if (g_MemOutOfMemory && g_MemRecoveryEnabled) RecoverFromOutOfMemory(recoveryArg);
}


void* KWObject::operator new(std::size_t size)
{
    void* p = MemAlloc(static_cast<uint32_t>(size), 0);
    // An operator new that may throw must not return null, because the constructor would then run
    // on a null address.
    if (!p) throw std::bad_alloc();
    return p;
}

void* KWObject::operator new(std::size_t size, uint32_t flags)
{
    void* p = MemAlloc(static_cast<uint32_t>(size), flags);
    if (!p) throw std::bad_alloc();
    return p;
}

void KWObject::operator delete(void* p) noexcept { MemFree(p); }
// The partner of the flags form of new: the language calls it when a constructor throws in such an
// expression.
void KWObject::operator delete(void* p, uint32_t) noexcept { MemFree(p); }

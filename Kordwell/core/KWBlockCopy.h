#pragma once
// Copies of large non-overlapping memory blocks (heap moves, file data, element and
// character copies). Two routines built on 8-byte MMX transfers with prefetches and
// non-temporal stores, so that copying megabytes does not flush the cache, and the
// choice between them that every large copy makes from the processor's features, which
// the engine's start-up hands down once it has identified the processor.
#include <cstddef>

// Groups of up to 4 KB are first read into the cache (non-temporal prefetches), then
// copied with 8-byte loads and non-temporal stores; the last n mod 64 bytes bytewise.
void* FastBlockCopy(void* dest, const void* src, size_t n);

// Below 64 bytes: 4-byte words and bytes. Otherwise aligns the destination to 8 bytes
// (except for 32 KB < n <= 64 KB), then copies 64-byte blocks: cached stores below
// 64 KB, non-temporal stores up to 197 KB, and from there 8 KB chunks that are first
// read backwards into the cache.
void* FastBlockCopyAlt(void* dest, const void* src, size_t n);

// The processor's features that choose the copy (1 = present and working).
void SetBlockCopyFeatures(bool mmx, bool sse, bool sse2);

// The block copy chosen from the processor's features at each call: SSE selects
// FastBlockCopy, else MMX selects FastBlockCopyAlt, else an ordinary memory copy. Until
// the features are set none is, so the ordinary copy is used. With SSE2 the copy goes
// to the C library, which was measured faster than both routines at every length (see
// KWBlockCopy.cpp).
void* KWBlockCopy(void* dest, const void* src, size_t n);

#pragma once
// The animation cache. The least form the engine and the geometry files need until
// the animation code fills it in: entries are numbered, uploads are recorded (the
// entry, the size and a checksum of the bytes, in order) so that the streaming of
// animation key data can be checked.
#include <cstdint>

// The cache part of an animation object: its words at bytes 4 and 8.
struct KWAnimCacheRef {
    uint32_t m_Entry;  // cache entry (0: none)
    uint32_t m_Size;   // key-data size in bytes
};

struct KWAnimUpload {
    uint32_t m_Entry;
    uint32_t m_Size;
    uint32_t m_Checksum;  // sum of the bytes
};

class KWAnimCache {
public:
    static void Shutdown() {}

    // A new cache entry for key data of `size` bytes (never 0).
    static uint32_t CreateEntry(uint32_t size);
    static void ReleaseEntry(uint32_t entry);
    // Copies one animation's key data (ref->m_Size bytes) into its place in the cache.
    static void UploadEntry(const KWAnimCacheRef* ref, const void* data);

    // Stand-in bookkeeping.
    static constexpr uint32_t kMaxUploads = 64;
    static uint32_t UploadCount() { return s_UploadCount; }
    static const KWAnimUpload& Upload(uint32_t i) { return s_Uploads[i]; }
    static void ClearUploads() { s_UploadCount = 0; }
    static uint32_t LiveEntries() { return s_Live; }

private:
    static KWAnimUpload s_Uploads[kMaxUploads];
    static uint32_t s_UploadCount;
    static uint32_t s_NextEntry;
    static uint32_t s_Live;
};

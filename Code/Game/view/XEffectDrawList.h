#pragma once
// The effect draw list: textured vertex strips that effects (the arcs) fill each frame and
// the game view draws after the scene, last entry first. One list for the program, made
// on first use and freed at exit.
#include "Code/Game/view/XScreenEffectWnd.h"
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWMemory.h"

#include <cstdint>

class KWTexture;
class KWViewWnd;

struct XEffectDrawEntry : KWObject {
    using Vertex = XScreenEffectWnd::GridVertex;

    uint32_t m_Reserved[2] = {0, 0};
    KWTexture* m_pTexture = nullptr;
    GrowableArray<Vertex> m_Vertices{0, 16};
};

class XEffectDrawList : public KWObject {
public:
    XEffectDrawList() = default;
    // Frees every entry.
    ~XEffectDrawList();
    XEffectDrawList(const XEffectDrawList&) = delete;
    XEffectDrawList& operator=(const XEffectDrawList&) = delete;

    // True when no list was made yet or it holds no entry.
    static bool IsEmpty();
    // Frees the program's list (tests start from an empty one).
    static void Reset();

    GrowableArray<XEffectDrawEntry*> m_Entries{0, 4};
};

// The program's list, made on first use (null when memory runs out).
XEffectDrawList* GetEffectDrawList();
// A new entry with the texture and the vertex count, appended; null when memory runs out.
XEffectDrawEntry* AddEntry(KWTexture* texture, int32_t vertexCount);
// A new entry with the texture of the geometry file; false when the texture cannot be
// found, and then the entry (still made) has none. The entry is written to *entry.
bool AddEntryFromFile(HashCode file, HashCode texture, int32_t vertexCount, XEffectDrawEntry** entry);
// Searches from the end; the entry is freed and leaves the list.
void RemoveEntry(XEffectDrawEntry* entry);
// Every entry from the last to the first: its texture, blend mode 2, batch flags
// (0, 1), and its vertices as one strip when it has any.
void DrawEffectDrawList(KWViewWnd* view);

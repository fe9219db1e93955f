#pragma once
// XItemHandler_ScramblerAimPath: the scrambler throw's preview, one ballistic curve from
// the player's hand to the aimed point while the player aims.
#include "Code/Game/items/XItemHandler.h"
#include "Kordwell/math/KWVector.h"

#include <cstdint>

class XEffect_Arc;

class XItemHandler_ScramblerAimPath : public XItemHandler {
public:
    static constexpr HashCode kPathTexture = 0x0600001E;
    static constexpr uint32_t kPathColour = 0x60808080u;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // The base set-up, then the path arc (type 2); true also without the arc.
    bool SetUp() override;
    // The path arc's gravity, launch height and point count, then its ends; nothing
    // without the arc.
    void SetPath(const KWVector& start, const KWVector& end, float gravity, float launchHeight, int32_t points);

    XEffect_Arc* m_pPathArc = nullptr;
};

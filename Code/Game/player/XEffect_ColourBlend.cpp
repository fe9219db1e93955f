/*
 * Blends a colour with the inherited step and copies it into the owner item's render state. Both
 * set-ups end in SetUpVectors, which fixes the start and target; Update then writes m_Current
 * before advancing it, so the first call that is not skipped shows the start colour.
 */
#include "Code/Game/player/XEffect_ColourBlend.h"

#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler.h"

bool XEffect_ColourBlend::SetUp(const KWVector& from, const KWVector& to, HashCode marker)
{
    if (!SetUpVectors(kKind, from, to)) return false;
    m_Value = marker;
    return true;
}

// For 0x80FF0000 the result is x 0, y 0, z 1 and w 128 / 255, about 0.502.
KWVector XEffect_ColourBlend::Unpack(uint32_t colour)
{
    return {float(colour & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
            float((colour >> 16) & 0xFF) / 255.0f, float(colour >> 24) / 255.0f};
}

bool XEffect_ColourBlend::SetUpPacked(uint32_t from, uint32_t to, HashCode marker)
{
    return SetUp(Unpack(from), Unpack(to), marker);
}

bool XEffect_ColourBlend::Update()
{
    XItem* item = GetOwnerItem();
    // Only a game item has the fade-changed bit.
    if (item && IsKindOf(static_cast<KWPlacementItem*>(item), &XItem::s_Class) &&
        (item->m_UpdateFlags & XItem::UPDATE_FADE))
        return true;
    if (item) {
        float* colour = item->m_RenderState.colour;
        if (m_Current.w < 1.0f) item->m_RenderState.flags |= XItemHandler::RENDER_TRANSLUCENT;
        if (m_Current.x < 1.0f || m_Current.y < 1.0f || m_Current.z < 1.0f)
            item->m_RenderState.flags |= XItemHandler::RENDER_CUSTOM_LIT;
        colour[0] = m_Current.x;
        colour[1] = m_Current.y;
        colour[2] = m_Current.z;
        colour[3] = m_Current.w;
    }
    // W is alpha here, so it blends like the others instead of being forced to 1.
    return Answer(BlendStep(false));
}

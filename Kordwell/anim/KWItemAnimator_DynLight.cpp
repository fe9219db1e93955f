/*
 * Drives a borrowed light from the animator's placement. SetLight stores the light and its
 * direction, the matrix pass of Render updates the world matrix, and the drawing pass copies
 * position, direction and colour into the light, so the matrix has to be current by then. Letting
 * go of a light only marks it and does not free it.
 */
#include "Kordwell/anim/KWItemAnimator_DynLight.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Kordwell/render/KWDistanceFade.h"
#include "Kordwell/render/KWLight.h"

const KWClassRecord KWItemAnimator_DynLight::s_Class = {&KWItemAnimator::s_Class, "KWItemAnimator_DynLight",
                                                        sizeof(KWItemAnimator_DynLight),
                                                        &KWItemAnimator_DynLight::Create, nullptr};

void* KWItemAnimator_DynLight::Create()
{
    void* mem = MemAlloc(sizeof(KWItemAnimator_DynLight));
    return mem ? new (mem) KWItemAnimator_DynLight() : nullptr;
}

KWItemAnimator_DynLight::~KWItemAnimator_DynLight() { ReleaseLight(); }

void KWItemAnimator_DynLight::SetLight(KWLight* light)
{
    ReleaseLight();
    m_pLight = light;
    // Kept apart because Render overwrites the light's own direction; turning that one each pass
    // would add the rotation up.
    if (light) m_BaseDirection = light->m_Direction;
}

void KWItemAnimator_DynLight::ReleaseLight()
{
    if (!m_pLight) return;
    m_pLight->m_InUse = 0;
    m_pLight->m_Dirty = 1;
    m_pLight = nullptr;
}

int KWItemAnimator_DynLight::Render(const KWMatrix* parent, const KWRenderState* state, uint32_t* matrixFlags)
{
    if (g_RenderPassFlags & 1) GetWorldMatrix(parent, matrixFlags);
    int result = 0;
    if (g_RenderPassFlags & 2) {
        // The reflection image is drawn with the lights as they are.
        if (g_ReflectionRender) return 0;
        if (m_pLight) {
            const KWMatrix& w = m_WorldMatrix;
            m_pLight->SetPosition({w.m[3][0], w.m[3][1], w.m[3][2], w.m[3][3]});
            if (m_pLight->m_Directed) {
                // The base direction is a row vector times the upper rows of the matrix. Row 3 is
                // left out, so moving the animator does not turn the light: a base of (0, 0, 1)
                // gives row 2.
                const KWVector& b = m_BaseDirection;
                KWVector d;
                d.x = b.x * w.m[0][0] + b.y * w.m[1][0] + b.z * w.m[2][0];
                d.y = b.x * w.m[0][1] + b.y * w.m[1][1] + b.z * w.m[2][1];
                d.z = b.x * w.m[0][2] + b.y * w.m[1][2] + b.z * w.m[2][2];
                d.w = b.x * w.m[0][3] + b.y * w.m[1][3] + b.z * w.m[2][3];
                m_pLight->SetDirection(d);
            }
            if (m_RenderState.flags & 0x4) {
                KWRenderState combined = m_RenderState;
                if (state) KWRenderState::Combine(&combined, state, &m_RenderState);
                uint8_t bytes[4];
                for (int i = 0; i < 4; ++i) {
                    // NaN clamps to 0 (the comparisons fail).
                    const float c = combined.colour[i];
                    // Limited before the cast, since a float outside the byte range has no defined
                    // conversion: 300 gives 255, -5 gives 0 and 127.9 gives 127.
                    bytes[i] = c >= 255.0f ? 255 : (c > 0.0f ? uint8_t(c) : 0);
                }
                std::memcpy(&m_pLight->m_PackedColour, bytes, 4);
                m_pLight->UpdateColourFloats();
            }
        }
        result = 1;
    }
    if (m_Children.m_pFirst) result |= RenderPlacementList(&m_WorldMatrix, state, matrixFlags, GetFirstChild());
    return result;
}

/*
 * Stores the view parameters of a camera cut and keeps the animator's world matrix current. Bind
 * restores the default parameters, so Configure has to run after it or the event's values are
 * lost. SetTime and the matrix pass of Render refresh only the placement.
 */
#include "Kordwell/anim/KWItemAnimator_Camera.h"

#include "Kordwell/anim/KWGeoScript.h"

#include <new>

const KWClassRecord KWItemAnimator_Camera::s_Class = {&KWItemAnimator::s_Class, "KWItemAnimator_Camera",
                                                      sizeof(KWItemAnimator_Camera), &KWItemAnimator_Camera::Create,
                                                      nullptr};

void* KWItemAnimator_Camera::Create()
{
    void* mem = MemAlloc(sizeof(KWItemAnimator_Camera));
    return mem ? new (mem) KWItemAnimator_Camera() : nullptr;
}

void KWItemAnimator_Camera::ResetDefaults()
{
    m_Value1 = 1.0f;
    m_Pair[0] = 0.64f;
    m_Pair[1] = 0.48f;
    m_Value2 = 1.0f;
    SetViewport(0, 0, 640, 480);
}

bool KWItemAnimator_Camera::Bind(KWGeoFile*, uint32_t)
{
    // Neither argument is read, so binding succeeds even with a null file.
    ResetDefaults();
    return true;
}

int KWItemAnimator_Camera::Render(const KWMatrix* parent, const KWRenderState*, uint32_t* matrixFlags)
{
    if (g_RenderPassFlags & 1) GetWorldMatrix(parent, matrixFlags);
    // The result is 1 whichever pass runs, though work is done only when bit 1 is set.
    return 1;
}

void KWItemAnimator_Camera::SetTime(float) { ComputeWorldMatrixFromRoot(); }

void KWItemAnimator_Camera::Configure(const KWScriptEvent* e)
{
    m_Pair[0] = e->Read<float>(20);
    m_Pair[1] = e->Read<float>(24);
    m_Value1 = e->Read<float>(28);
    m_Value2 = e->Read<float>(32);
    SetViewport(0, 0, 640, 480);
}

void KWItemAnimator_Camera::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    m_Viewport[0] = x;
    m_Viewport[1] = y;
    m_Viewport[2] = width;
    m_Viewport[3] = height;
}

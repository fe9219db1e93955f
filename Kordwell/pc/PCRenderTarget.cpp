#include "Kordwell/pc/PCRenderTarget.h"

#include "Kordwell/render/KWCameraBase.h"

void PCRenderTarget::BuildProjectorMatrices(const KWCameraBase& p)
{
    MatrixLookAtLH(&m_View, &p.m_Position, &p.m_Target, &p.m_Up);
    MatrixPerspectiveFovLH(&m_Projection, p.m_FOV, 1.0f, p.m_NearZ, p.m_FarZ);
}

float ScaleProjectionForDepth(KWMatrix* m)
{
    const float p33 = m->m[2][2], p34 = m->m[2][3], p43 = m->m[3][2], p44 = m->m[3][3];
    const float denominator = (p44 + p34) * (p44 - p43);
    if (p33 - p34 == 0.0f || denominator == 0.0f) return 0.0f;
    const float factor = 16777215.0f / (denominator / (p33 - p34));
    for (auto& row : m->m)
        for (float& v : row) v *= factor;
    return factor;
}

/*
 * Has the display's shadow target build matrices from the projector's settings and copies them
 * into the global transforms, so that drawing and culling follow the projector.
 */
#include "Kordwell/pc/PCProjector.h"

#include "Kordwell/pc/PCDisplay.h"
#include "Kordwell/pc/PCRenderTarget.h"
#include "Kordwell/render/KWWnd.h"

uint8_t g_ProjectorMatrixChanged = 0;

PCProjector::PCProjector()
{
    m_DepthMin = 0.0f;
    m_DepthMax = 1.0f;
    m_Mode = 1;
}

void PCProjector::UpdateDisplay(int32_t)
{
    const KWWnd* window = GetCurrentView();
    auto* display = dynamic_cast<PCDisplay*>(g_Display);
    if (!window || !display) return;
    PCRenderTarget& target = display->m_ShadowTarget;
    target.m_Perspective = m_Mode;
    // A reflecting window takes only the mode; the matrices stay as they were.
    if (window->m_Flags & KWWnd::kReflects) return;
    target.BuildProjectorMatrices(*this);
    g_Transforms.View = target.m_View;
    g_Transforms.ViewChanged = 1;
    g_Transforms.CullProjection = target.m_Projection;
    g_Transforms.CullProjectionChanged = 1;
    for (int i = 0; i < 3; ++i) {
        const auto& m = target.m_Projection.m;
        g_Transforms.FrustumFactor[i] = m[0][i] + m[1][i] + m[2][i] + m[3][i];
    }
    display->UpdateMatrices();
    // Must follow BuildProjectorMatrices, which fills both factors.
    MatrixMultiply(&g_Transforms.Camera[1], &target.m_View, &target.m_Projection);
    g_ProjectorMatrixChanged = 1;
}

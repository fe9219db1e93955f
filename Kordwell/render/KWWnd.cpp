#include "Kordwell/render/KWWnd.h"

#include <cstdarg>
#include <cstdio>

#include "Kordwell/core/KWStaticOrder.h"

KWString KWWnd::s_LastText KW_STATIC_ORDER(KW_PRIO_ENGINE_LATE);
uint32_t KWWnd::s_PrintCount = 0;

namespace {
KWViewWnd* s_CurrentView = nullptr;
}

void KWWnd::Printf(const char* fmt, ...)
{
    char text[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    s_LastText = text;
    ++s_PrintCount;
}

void KWViewWnd::AddPolygon(uint32_t vertexCount, const void* vertices)
{
    ++m_PolygonCount;
    m_LastVertexCount = vertexCount;
    m_pLastVertices = vertices;
}

KWViewWnd* GetCurrentView() { return s_CurrentView; }
void SetCurrentView(KWViewWnd* view) { s_CurrentView = view; }

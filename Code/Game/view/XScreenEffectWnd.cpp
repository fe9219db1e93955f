#include "Code/Game/view/XScreenEffectWnd.h"

#include "Code/Game/app/XStandInLog.h"

void XScreenEffectWnd::AddRipple(const KWVector& position, float a, float b, float c, uint32_t word)
{
    (void)a, (void)b, (void)c;
    XStandInLog::Note("AddRipple", word);
    m_RipplePosition = position;
    ++m_ActiveRipples;
}

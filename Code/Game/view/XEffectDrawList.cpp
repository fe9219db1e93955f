#include "Code/Game/view/XEffectDrawList.h"

#include "Code/Game/app/XStandInLog.h"

int32_t XEffectDrawList::s_Count = 0;

void XEffectDrawList::Draw() { XStandInLog::Note("DrawEffectDrawList", uint32_t(s_Count)); }

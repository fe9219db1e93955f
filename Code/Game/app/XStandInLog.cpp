#include "Code/Game/app/XStandInLog.h"

XStandInCall XStandInLog::s_Calls[kCapacity];
int XStandInLog::s_Count = 0;

void XStandInLog::Note(const char* op, uint32_t a, uint32_t b)
{
    // A full record keeps its first calls.
    if (s_Count < kCapacity) s_Calls[s_Count++] = {op, a, b};
}

/*
 * Notes each menu operation with its argument and does nothing else.
 */
#include "Code/Game/XMenuScreen.h"

#include "Code/Game/XStandInLog.h"

// The key is noted unsigned, so -999 appears as 0xFFFFFC19.
void XMenuScreen::GoToKey(int32_t key) { XStandInLog::Note("GoToKey", uint32_t(key)); }

void XMenuScreen::SelectElement(HashCode element) { XStandInLog::Note("SelectElement", element); }

void XMenuScreen::RemoveElement(HashCode element) { XStandInLog::Note("RemoveElement", element); }

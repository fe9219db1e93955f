#pragma once
// The recorder of the drawing stand-ins (draw-record executors and particle draws):
// each tells what it was asked to do. Null by default;
// tests set it to see the order of a view's passes. Goes with the last stand-in.
using KWDrawStandInListener = void (*)(const char* event, const void* object);
extern KWDrawStandInListener g_DrawStandInListener;

inline void KWDrawStandInLog(const char* event, const void* object)
{
    if (g_DrawStandInListener) g_DrawStandInListener(event, object);
}

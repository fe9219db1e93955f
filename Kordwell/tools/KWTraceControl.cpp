/*
 * Defines the global trace-control pointer and a registration step that reports success.
 */
#include "Kordwell/tools/KWTraceControl.h"

KWTraceControl* g_TraceControl = nullptr;

bool RegisterTraceControls(KWTraceControl*) { return true; }

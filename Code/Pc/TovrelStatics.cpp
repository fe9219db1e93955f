// The program's static objects, constructed in the order of KWStaticOrder.h.
#include "Code/Pc/XTovrelApp.h"
#include "Kordwell/core/KWStaticOrder.h"

// The one application object; its constructor sets g_App.
KW_STATIC_ORDER(KW_PRIO_APPLICATION) XTovrelApp g_TovrelApp;

#include "Kordwell/render/KWDisplay.h"

KWDisplay* g_Display = nullptr;

#pragma once
// The game application: the game's start-up, shutdown and per-frame steps over the
// PC application. The game flow fills these in.
#include "Kordwell/pc/PCApp.h"

class XGameApp : public PCApp {
public:
    bool InitGame() override { return true; }
    void ShutdownGame() override {}
};

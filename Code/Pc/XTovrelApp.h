#pragma once
// The final game application: names the program, its window and its settings file.
#include "Code/Game/XGameApp.h"

class XTovrelApp : public XGameApp {
public:
    XTovrelApp();

    const char* GetDataFolder() override { return "\\TOVREL"; }
    bool InitGame() override;
    void InitIniPath() override;
    const char* GetTitle() override { return "Tovrel Demo"; }
    void ShowStartupError(int code) override;
};

#pragma once
#include "Kordwell/core/KWKeyboard.h"

// The PC keyboard. No key state is read yet.
class PCKeyboard : public KWKeyboard {
public:
    bool Init() override { return true; }
    void Read() override {}
    bool IsPresent() override { return true; }
};

#pragma once
// XHudMessage: an entry of the HUD's message queue, shown by the message box.
#include <cstdint>

struct XHudMessage {
    int32_t textId = -1;
    // Game-clock time at which the message ends, in ticks of 1/60 s; 0: the box times it.
    float endTime = 0.0f;
    int32_t choiceCount = 0;
    // The answer picked: -1 none, 0 the first, 1 the second (written by the box).
    int32_t choice = -1;
    int32_t choiceText1 = -1;
    int32_t choiceText2 = -1;
    // The flags word of the text's data record (0 without one) and its speech (-1 none).
    uint32_t textFlags = 0;
    int32_t speechId = -1;
};

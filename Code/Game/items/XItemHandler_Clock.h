#pragma once
// Stand-in for the clock's handler (the devices issue builds it): the time it shows,
// noted as "ClockSetTime" (minutes << 16 | seconds << 8 | hundredths, mode).
#include "Code/Game/items/XItemHandler.h"

#include <cstdint>

class XItemHandler_Clock : public XItemHandler {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    void SetTime(int32_t minutes, int32_t seconds, int32_t hundredths, int32_t mode);

    static void* Create();
    static const KWClassRecord s_Class;

    int32_t m_Minutes = 0, m_Seconds = 0, m_Hundredths = 0, m_Mode = 0;
};

#pragma once
// XTrigger_FanHorizontal (map trigger type 27): a fan whose stream blows sideways along
// its heading. As the fan, with word 4 the starts-on byte and word 5 the options.
#include "Code/Game/items/XTrigger_Fan.h"

class XTrigger_FanHorizontal : public XTrigger_Fan {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    uint8_t GetStartOn() const override { return uint8_t(m_Parameters[4] & 0xFF); }
    uint32_t GetOptions() const override { return m_Parameters[5]; }

    static void* Create();
    static const KWClassRecord s_Class;

protected:
    const KWClassRecord* HandlerClass() const override;
};

#pragma once
// The trace-control object that engine start-up creates. The least form engine
// start-up needs; the developer tools fill it in.
#include "Kordwell/core/KWMemory.h"

#include <cstdint>

class KWTraceControl : public KWObject {
public:
    virtual ~KWTraceControl() = default;
    uint8_t m_Words[16 - sizeof(void*)] = {};
};

// Adds the trace controls' watch section; its result is the creation step's result.
bool RegisterTraceControls(KWTraceControl* control);
extern KWTraceControl* g_TraceControl;

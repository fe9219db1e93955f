#pragma once
// The call record of the game's stand-ins for subsystems not built yet: each stand-in
// operation that the game application drives notes its name and up to two words here,
// in order, so that the application's calls can be checked. Fixed storage: no
// allocation. Goes away with the last stand-in.
#include <cstdint>

struct XStandInCall {
    const char* m_Op;
    uint32_t m_A;
    uint32_t m_B;
};

class XStandInLog {
public:
    static constexpr int kCapacity = 256;

    static void Note(const char* op, uint32_t a = 0, uint32_t b = 0);
    static int Count() { return s_Count; }
    static const XStandInCall& At(int i) { return s_Calls[i]; }
    static void Clear() { s_Count = 0; }

private:
    static XStandInCall s_Calls[kCapacity];
    static int s_Count;
};

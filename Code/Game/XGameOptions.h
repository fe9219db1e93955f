#pragma once
// Stand-in for the option table (the view-and-options issue builds it): the registered
// defaults, values kept as game variables, and the settings-file entry of the two
// persistent options the application writes (video mode and control device).
#include "Kordwell/core/HashCode.h"

#include <cstdint>

class XGameOptions {
public:
    enum : uint32_t {
        kVideoMode = 0x58000011,
        kControlDevice = 0x58000016,
    };

    // Registers the options and their defaults (before the engine devices exist).
    void RegisterOptions();
    // Reads the options from the settings file at game start.
    void LoadOptions();
    // The option's value, or its registered default.
    uint32_t GetValue(HashCode key) const;
    // Sets the option; a persistent one is written to the settings file unless noSave.
    void SetValue(HashCode key, uint32_t value, bool noSave = false, bool noBindingSave = false);

    // The variables a continue-point clear keeps: 0x58000008 to 0x5800000b, the
    // persistent options and the control ids. Writes at most max; returns the count.
    static int ListKeptVariableIds(HashCode* out, int max);
    static bool IsKeptVariable(HashCode key);

    uint8_t m_Registered = 0;
};

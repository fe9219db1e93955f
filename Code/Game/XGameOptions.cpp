/*
 * Stores option values as game variables in the continue-point manager, with a small table of
 * defaults behind them. SetValue sets the variable first and then writes a labelled option to the
 * settings file, while GetValue reads the variable alone. A separate list names the variables that
 * count as kept.
 */
#include "Code/Game/XGameOptions.h"

#include "Code/Game/XContinuePointManager.h"
#include "Code/Game/XStandInLog.h"
#include "Kordwell/app/KWSettingsFile.h"

namespace {

struct OptionDefault {
    HashCode m_Key;
    uint32_t m_Default;
    const char* m_Label;  // the settings-file key of a persistent option, else null
};

const OptionDefault kDefaults[] = {
    {XGameOptions::kVideoMode, 0, "!!Video Mode"},
    {XGameOptions::kControlDevice, 0xFFFFFFFFu, "Control"},
};

const OptionDefault* Find(HashCode key)
{
    for (const OptionDefault& d : kDefaults)
        if (d.m_Key == key) return &d;
    return nullptr;
}

}  // namespace

void XGameOptions::RegisterOptions()
{
    XStandInLog::Note("RegisterOptions");
    // The defaults sit in a constant table, so GetValue does not depend on this flag.
    m_Registered = 1;
}

void XGameOptions::LoadOptions() { XStandInLog::Note("LoadOptions"); }

uint32_t XGameOptions::GetValue(HashCode key) const
{
    const OptionDefault* d = Find(key);
    // An unset kControlDevice reads as 0xFFFFFFFF, and an unset key outside the default table
    // reads as 0.
    return g_ContinuePointManager.GetVariable(key, d ? d->m_Default : 0);
}

void XGameOptions::SetValue(HashCode key, uint32_t value, bool noSave, bool noBindingSave)
{
    (void)noBindingSave;
    XStandInLog::Note("SetOption", key, value);
    g_ContinuePointManager.SetVariable(key, value);
    const OptionDefault* d = Find(key);
    // The variable is already set here, so noSave only keeps the value out of the file.
    if (noSave || !d || !d->m_Label) return;
    KWSettingsSection section("TovrelOptions");
    section.SetUnsigned(d->m_Label, value);
}

namespace {

// 0x58000008 to 0x5800000b, the persistent options, then the control device and the
// sixteen bindings.
const HashCode kKeptVariables[] = {
    0x58000008, 0x58000009, 0x5800000a, 0x5800000b, 0x58000011, 0x58000013, 0x58000014, 0x58000015,
    0x58000033, 0x58000034, 0x58000035, 0x5800000d, 0x5800000e, 0x5800000c, 0x5800000f, 0x58000010,
    0x5800002a, 0x5800002b, 0x58000012, 0x58000016, 0x58000018, 0x58000019, 0x5800001a, 0x5800001b,
    0x5800001c, 0x5800001d, 0x5800001e, 0x5800001f, 0x58000020, 0x58000021, 0x58000022, 0x58000023,
    0x58000024, 0x58000025, 0x58000026, 0x58000036,
};

}  // namespace

int XGameOptions::ListKeptVariableIds(HashCode* out, int max)
{
    int n = 0;
    for (HashCode key : kKeptVariables)
        if (n < max) out[n++] = key;
    // This is the number written, not the size of the list: with max 4 it is 4, and out holds
    // 0x58000008 to 0x5800000b.
    return n;
}

bool XGameOptions::IsKeptVariable(HashCode key)
{
    for (HashCode k : kKeptVariables)
        if (k == key) return true;
    return false;
}

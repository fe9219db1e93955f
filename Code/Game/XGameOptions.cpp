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
    m_Registered = 1;
}

void XGameOptions::LoadOptions() { XStandInLog::Note("LoadOptions"); }

uint32_t XGameOptions::GetValue(HashCode key) const
{
    const OptionDefault* d = Find(key);
    return g_ContinuePointManager.GetVariable(key, d ? d->m_Default : 0);
}

void XGameOptions::SetValue(HashCode key, uint32_t value, bool noSave, bool noBindingSave)
{
    (void)noBindingSave;
    XStandInLog::Note("SetOption", key, value);
    g_ContinuePointManager.SetVariable(key, value);
    const OptionDefault* d = Find(key);
    if (noSave || !d || !d->m_Label) return;
    KWSettingsSection section("TovrelOptions");
    section.SetUnsigned(d->m_Label, value);
}

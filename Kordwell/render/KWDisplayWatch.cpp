/*
 * Connects display variables to the watch registry and display values to the settings file. The
 * watch calls do nothing while g_Watcher is null; otherwise they find or make the section, then
 * add an item with the caller's variable address. Each settings call opens its section by name for
 * that one use.
 */
#include "Kordwell/render/KWDisplayWatch.h"

#include "Kordwell/app/KWSettingsFile.h"
#include "Kordwell/tools/KWWatcher.h"

namespace DisplayWatch {

void AddSection(const char* name, const char* parentName, uint16_t value)
{
    if (g_Watcher) g_Watcher->AddSectionByName(name, 0, parentName, value);
}

// The section of that name (key 1 for the display's own sections, else any key 0
// section), made under "-Engine-" when missing.
static uint32_t Section(const char* name)
{
    uint32_t s = g_Watcher->FindNode(name, 1);
    if (!s) s = g_Watcher->FindNode(name, 0);
    if (!s) s = g_Watcher->AddSectionByName(name, 0, "-Engine-", 0);
    return s;
}

void AddBool(const char* section, const char* name, uint8_t* value, bool persistent)
{
    if (!g_Watcher) return;
    // Section() uses g_Watcher without testing it, so the null check above must come first.
    const uint32_t item = g_Watcher->AddItem(name, Section(section), KWWatcher::kBool, value);
    if (persistent) g_Watcher->SetItemPersistent(item, true);
}

void AddFloat(const char* section, const char* name, float* value, float minimum, float maximum, float step)
{
    if (!g_Watcher) return;
    const uint32_t item = g_Watcher->AddItem(name, Section(section), KWWatcher::kFloat, value);
    g_Watcher->SetItemRange(item, minimum, maximum, step, false);
}

}  // namespace DisplayWatch

namespace DisplaySettings {

uint32_t TakeCaptureNumber()
{
    KWSettingsSection section("ScreenCapture");
    uint32_t n = section.GetUnsigned("FileNum", 0);
    // Keeps the returned number within 0 to 9999: a stored 9999 is returned and 10000 written,
    // which the next call takes as 0 and replaces with 1.
    if (n >= 10000) n = 0;
    section.SetUnsigned("FileNum", n + 1);
    return n;
}

void WriteInfoLine(const char* section, const char* text)
{
    KWSettingsSection s(section);
    s.WriteInfoLine(text);
}

void WriteUnsigned(const char* section, const char* key, uint32_t value)
{
    KWSettingsSection s(section);
    s.SetUnsigned(key, value);
}

}  // namespace DisplaySettings

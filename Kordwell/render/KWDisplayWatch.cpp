#include "Kordwell/render/KWDisplayWatch.h"

#include "Kordwell/tools/KWWatcher.h"

namespace DisplayWatch {

void AddSection(const char* name, const char* parentName, uint16_t value)
{
    (void)parentName, (void)value;
    if (g_Watcher) g_Watcher->FindNode(name, 1);
}

void AddBool(const char* section, const char* name, uint8_t* value, bool persistent)
{
    if (!g_Watcher) return;
    void* s = g_Watcher->FindNode(section, 1);
    void* item = g_Watcher->AddItem(name, s, KWWatcher::kBool, value);
    if (persistent) g_Watcher->SetItemPersistent(item, true);
}

void AddFloat(const char* section, const char* name, float* value, float minimum, float maximum, float step)
{
    (void)minimum, (void)maximum, (void)step;
    if (!g_Watcher) return;
    void* s = g_Watcher->FindNode(section, 1);
    g_Watcher->AddItem(name, s, KWWatcher::kFloat, value);
}

}  // namespace DisplayWatch

namespace DisplaySettings {

// Until the settings file lands the numbers live in memory.
static uint32_t s_FileNum = 0;

uint32_t TakeCaptureNumber()
{
    uint32_t n = s_FileNum;
    if (n >= 10000) n = 0;
    s_FileNum = n + 1;
    return n;
}

void WriteInfoLine(const char* section, const char* text) { (void)section, (void)text; }
void WriteUnsigned(const char* section, const char* key, uint32_t value) { (void)section, (void)key, (void)value; }

}  // namespace DisplaySettings

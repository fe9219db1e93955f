/*
 * Holds a settings text file in memory as a list of lines and gives access to it one section at a
 * time. The first KWSettingsSection loads the file if nothing has yet, so g_SettingsPath must be
 * set before that. Getters and setters work on the shared line list through FindKeyLine, and
 * setters go through WriteEntry, which marks the section as changed. The disk is written when a
 * changed section object is destroyed, so several writes through one object cost one save.
 */
#include "Kordwell/app/KWSettingsFile.h"

#include "Kordwell/app/KWAppCreation.h"
#include "Kordwell/core/KWStaticOrder.h"
#include "Kordwell/files/KWFileStream.h"

#include <cstdio>
#include <cstring>
#include <memory>

KW_STATIC_ORDER(KW_PRIO_ENGINE_LATE) KWString g_SettingsPath;
KW_STATIC_ORDER(KW_PRIO_ENGINE_LATE) KWStringArray g_SettingsLines;
uint8_t g_SettingsLoaded = 0;

namespace {

constexpr uint32_t kStreamBuffer = 4096;

bool IsHeader(const KWString& line) { return !line.IsEmpty() && line[0] == '['; }

// Text with control characters removed; for information lines also every '=' and any
// leading '['.
KWString Clean(const char* text, bool infoLine)
{
    KWString out;
    if (!text) return out;
    // Longer texts are cut at what a string can hold.
    const size_t n = strnlen(text, KW_STRING_MAX_LENGTH);
    char* p = out.GetBuffer(int(n));
    if (!p) return out;
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A line break inside a key or value would otherwise split the entry into two lines of the
        // file.
        if (c < 0x20 || c == 0x7F) continue;
        // A leading '[' would make the line look like a section header. Testing k rather than i
        // also catches one that follows dropped characters: "=[x=1]" becomes "x1]".
        if (infoLine && (c == '=' || (c == '[' && k == 0))) continue;
        p[k++] = char(c);
    }
    p[k] = 0;
    // The characters were written straight into the buffer, so the string has to work out its
    // length again.
    out.UpdateLength();
    return out;
}

}  // namespace

bool LoadSettingsFile()
{
    g_SettingsLines.SetCount(0, 64);
    const std::unique_ptr<KWFileStream> stream(g_AppCreation.m_NewFileStream(kStreamBuffer));
    if (stream && stream->Open(g_SettingsPath.Text(), KWFileStream::kModeRead)) {
        KWString line;
        // Starting as true drops blank lines at the top of the file; later runs of blanks shrink
        // to one.
        bool previousEmpty = true;
        while (stream->ReadLine(line)) {
            const bool empty = line.IsEmpty();
            if (empty && previousEmpty) continue;
            previousEmpty = empty;
            // Only headers, blanks and lines with '=' are kept. Information lines hold no '=', so
            // they do not come back from a load.
            if (!empty && line[0] != '[' && line.Find('=') < 0) continue;
            g_SettingsLines.Add(line);
        }
    }
    // Set even when the file could not be opened: the list is then empty, getters return their
    // defaults, and later sections do not try again.
    g_SettingsLoaded = 1;
    if (stream) stream->Close();
    return true;
}

bool SaveSettingsFile()
{
    if (g_SettingsPath.IsEmpty()) return false;
    // A failed write must never destroy the old file: write beside it, then rename.
    const KWString temp = g_SettingsPath + ".tmp";
    const std::unique_ptr<KWFileStream> stream(g_AppCreation.m_NewFileStream(kStreamBuffer));
    if (!stream) return false;
    if (!stream->Open(temp.Text(), KWFileStream::kModeWrite | KWFileStream::kModePrepare)) return false;
    bool ok = true;
    const KWString lineEnd("\r\n");
    for (int i = 0; ok && i < g_SettingsLines.GetCount(); ++i)
        ok = stream->WriteString(g_SettingsLines[i]) && stream->WriteString(lineEnd);
    // A failed close counts as a failed write, so a temporary file that may be incomplete does not
    // replace the old one.
    if (!stream->Close()) ok = false;
    if (ok && std::rename(temp.Text(), g_SettingsPath.Text()) == 0) return true;
    // Reached after a failed write, close or rename; the half-made copy goes and the settings file
    // stays as it was.
    std::remove(temp.Text());
    return false;
}

KWSettingsSection::KWSettingsSection(const char* name)
{
    if (!g_SettingsLoaded) LoadSettingsFile();
    m_Header = "[";
    m_Header += name ? name : "";
    m_Header += "]";
    for (int i = 0; i < g_SettingsLines.GetCount(); ++i) {
        // The whole line must equal the header, and the first of several equal headers is used.
        if (g_SettingsLines[i] == m_Header) {
            m_HeaderLine = i;
            break;
        }
    }
}

KWSettingsSection::~KWSettingsSection()
{
    // The result is dropped here; code that must know whether the save worked has to call
    // SaveSettingsFile itself.
    if (m_Changed) SaveSettingsFile();
}

int KWSettingsSection::FindKeyLine(const char* key, int keyLength) const
{
    if (m_HeaderLine < 0) return -1;
    for (int i = m_HeaderLine + 1; i < g_SettingsLines.GetCount(); ++i) {
        const KWString& line = g_SettingsLines[i];
        // The next header ends the section, so the same key in a later section is not found.
        if (IsHeader(line)) break;
        const int eq = line.Find('=');
        // Comparing the '=' position with the key length rules out longer keys: "Vol" has length
        // 3, but "Volume=5" has its '=' at 6. A line without '=' gives a negative position and
        // cannot match.
        if (eq == keyLength && std::memcmp(line.Text(), key, size_t(keyLength)) == 0) return i;
    }
    return -1;
}

void KWSettingsSection::GetString(KWString& out, const char* key, const char* defaultText)
{
    const int i = key ? FindKeyLine(key, int(std::strlen(key))) : -1;
    if (i < 0) {
        out = defaultText;
        return;
    }
    const char* value = g_SettingsLines[i].Text() + std::strlen(key) + 1;
    // A second '=' ends the value, so "name=a=b" reads as "a".
    const char* end = std::strchr(value, '=');
    out = KWString(value, end ? int(end - value) : int(std::strlen(value)));
}

uint32_t KWSettingsSection::GetUnsigned(const char* key, uint32_t defaultValue)
{
    const int i = key ? FindKeyLine(key, int(std::strlen(key))) : -1;
    if (i < 0) return defaultValue;
    // The value ends at a second '='; "%u" stops there by itself.
    unsigned v = 0;
    const char* value = g_SettingsLines[i].Text() + std::strlen(key) + 1;
    // A value that does not start with a number gives the default, while "12abc" gives 12.
    return std::sscanf(value, "%u", &v) == 1 ? uint32_t(v) : defaultValue;
}

void KWSettingsSection::WriteEntry(const KWString& key, const KWString& line)
{
    if (m_HeaderLine < 0) {
        // A missing section is appended at the end of the list, with a blank line to set it apart.
        g_SettingsLines.Add(KWString());
        m_HeaderLine = g_SettingsLines.Add(m_Header);
    }
    const int found = FindKeyLine(key.Text(), key.Length());
    if (found >= 0)
        g_SettingsLines.SetAt(found, line);
    else
        g_SettingsLines.InsertAt(m_HeaderLine + 1, line);
    // Set even when the new line equals the old one, so each write leads to a save.
    m_Changed = 1;
}

void KWSettingsSection::SetString(const char* key, const char* value)
{
    const KWString k = Clean(key, false);
    // The entry is looked up by the cleaned key, the same text that is stored. A null value is
    // stored as "key=".
    WriteEntry(k, k + "=" + Clean(value, false));
}

void KWSettingsSection::SetUnsigned(const char* key, uint32_t value)
{
    const KWString k = Clean(key, false);
    KWString line;
    line.Format("%s=%u", k.Text(), value);
    WriteEntry(k, line);
}

void KWSettingsSection::SetFloat(const char* key, float value)
{
    const KWString k = Clean(key, false);
    KWString line;
    // "%f" writes six decimals: 0.5 is stored as 0.500000, and finer digits are lost.
    line.Format("%s=%f", k.Text(), double(value));
    WriteEntry(k, line);
}

void KWSettingsSection::WriteInfoLine(const char* text)
{
    // The text is its own key: holding no '=', it matches no line and is always inserted.
    const KWString line = Clean(text, true);
    // New lines go directly below the header, so of two information lines the one written last
    // stands first.
    WriteEntry(line, line);
}

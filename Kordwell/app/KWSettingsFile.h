#pragma once
// The settings file: INI-style text that holds all persistent configuration. The whole
// file is read once into a list of lines; code reads and writes it through short-lived
// KWSettingsSection objects, one per section, and a section object that changed
// anything writes the whole file back when it is destroyed.
//
// Format: a line starting with '[' is a section header ("[" + name + "]", names
// compared case-sensitively); any other line holding '=' is an entry key=value (the
// value ends at a second '='); single empty lines are kept; other lines are dropped on
// reading. Lines are written with CR LF; on reading LF ends a line and CR is dropped.
#include "Kordwell/core/KWString.h"
#include "Kordwell/core/KWStringArray.h"

#include <cstdint>

// Full path of the file; null until the application's InitIniPath sets it.
extern KWString g_SettingsPath;
// The file's lines without line ends, in file order.
extern KWStringArray g_SettingsLines;
// Set after the first load attempt (also when the file did not open).
extern uint8_t g_SettingsLoaded;

// Reads the file into g_SettingsLines (empty when it does not open); true.
bool LoadSettingsFile();
// Writes every line to a temporary file beside the settings file and renames it over
// the old one, creating the folder (and any missing parents) first; false, with the old
// file untouched, when that fails.
bool SaveSettingsFile();

class KWSettingsSection {
public:
    // Loads the file on first use, then finds the section's header line.
    explicit KWSettingsSection(const char* name);
    // Saves the file when anything was written through this object.
    virtual ~KWSettingsSection();
    KWSettingsSection(const KWSettingsSection&) = delete;
    KWSettingsSection& operator=(const KWSettingsSection&) = delete;

    // The value of the key, or the default when the key or the section is missing.
    void GetString(KWString& out, const char* key, const char* defaultText);
    // The value read as an unsigned decimal; the default when the key is missing or the
    // value does not start with a number.
    uint32_t GetUnsigned(const char* key, uint32_t defaultValue);

    // Write the entry key=value, replacing the key's line or inserting it directly after
    // the header (creating the section at the end of the file when it is missing).
    // Control characters are removed from keys and values.
    void SetString(const char* key, const char* value);
    void SetUnsigned(const char* key, uint32_t value);  // "%s=%u"
    void SetFloat(const char* key, float value);        // "%s=%f"
    // Writes a line that is only text. Control characters and '=' are removed and a
    // leading '[' is dropped, so that the line never becomes an entry or a header.
    void WriteInfoLine(const char* text);

    KWString m_Header;          // "[" + name + "]"
    int32_t m_HeaderLine = -1;  // index of the header line; -1 while the section is missing
    uint8_t m_Changed = 0;

private:
    // Index of the section's line whose key is exactly key, or -1.
    int FindKeyLine(const char* key, int keyLength) const;
    void WriteEntry(const KWString& key, const KWString& line);
};

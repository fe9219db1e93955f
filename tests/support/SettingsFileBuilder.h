#pragma once
// Builds settings files (INI text, CR LF line ends) as the program writes them, and
// points the settings layer at a file of its own for one test.
#include "Kordwell/app/KWSettingsFile.h"
#include "tests/support/TempDir.h"

#include <cstdint>
#include <string>

namespace TestSupport {

class SettingsFileBuilder {
public:
    SettingsFileBuilder& Section(const std::string& name)
    {
        if (!m_Text.empty()) m_Text += "\r\n";
        m_Text += "[" + name + "]\r\n";
        return *this;
    }
    // A key written with "%u", as the watch window stores item values.
    SettingsFileBuilder& Unsigned(const std::string& key, uint32_t value)
    {
        m_Text += key + "=" + std::to_string(value) + "\r\n";
        return *this;
    }
    SettingsFileBuilder& Text(const std::string& key, const std::string& value)
    {
        m_Text += key + "=" + value + "\r\n";
        return *this;
    }
    // The key a watch item's value is stored under: section name, "-", item name
    // (each cut to 14 characters).
    static std::string WatchKey(const std::string& section, const std::string& item)
    {
        return section.substr(0, 14) + "-" + item.substr(0, 14);
    }

    const std::string& Bytes() const { return m_Text; }
    void Write(const std::string& path) const { WriteFile(path, m_Text); }

private:
    std::string m_Text;
};

// For its lifetime the settings layer uses "<temp>/TovrelDemo/TovrelDemo.ini", and the
// next section object loads it afresh. Everything is reset when it goes.
class ScopedSettingsFile {
public:
    ScopedSettingsFile() : m_Path(m_Dir / "TovrelDemo/TovrelDemo.ini")
    {
        g_SettingsPath = m_Path.c_str();
        Reload();
    }
    ~ScopedSettingsFile()
    {
        g_SettingsLines.SetCount(0);
        g_SettingsLoaded = 0;
        g_SettingsPath = KWString();
    }
    ScopedSettingsFile(const ScopedSettingsFile&) = delete;
    ScopedSettingsFile& operator=(const ScopedSettingsFile&) = delete;

    static void Reload()
    {
        g_SettingsLines.SetCount(0);
        g_SettingsLoaded = 0;
    }
    const std::string& Path() const { return m_Path; }
    const TempDir& Dir() const { return m_Dir; }

private:
    TempDir m_Dir;
    std::string m_Path;
};

}  // namespace TestSupport

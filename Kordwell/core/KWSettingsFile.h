#pragma once
// The settings file's path, set by the application's InitIniPath. The settings file
// itself comes with the settings layer.
#include <string>

extern std::string g_SettingsPath;

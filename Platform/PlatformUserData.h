#pragma once
// The user-data folder: $XDG_DATA_HOME, else ~/.local/share, and the program's
// folder below it. Settings, save slots and the instance lock live there.
#include <string>

namespace Platform {

// The per-user data folder without a trailing '/' ("" when neither $XDG_DATA_HOME
// nor $HOME is set).
std::string UserDataRoot();

// Creates the folder and any missing parents; true when it exists afterwards.
bool MakeFolders(const std::string& path);

}  // namespace Platform

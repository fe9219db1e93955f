/*
 * Holds one string for the whole program; it starts empty.
 */
#include "Kordwell/core/KWSettingsFile.h"

std::string g_SettingsPath;

#pragma once
// Path handling shared by the game and the audio library.
//
// Data names come from data files and use '\' separators and upper-case names
// written for a case-insensitive file system. They are resolved under a data root
// case-insensitively, and never leave it: "..", absolute paths and drive prefixes
// are refused.
#include <string>
#include <string_view>

namespace Platform {

// '\' becomes '/'.
std::string ToSlashes(std::string_view path);

// True when the name, read relative to a root, stays inside it: not empty,
// not absolute, no drive prefix ("C:"), and no ".." component.
bool IsSafeRelativeName(std::string_view name);

// Resolves a relative data name below root, matching every component
// case-insensitively where the exact spelling does not exist. Returns false when
// the name is unsafe or nothing matches. On success out holds root + "/" + the
// name as it is spelled on disk.
bool ResolveDataPath(std::string_view root, std::string_view name, std::string& out);

// Joins root and a relative name with one '/' between them.
std::string JoinPath(std::string_view root, std::string_view name);

// The folder that holds the running executable (no trailing '/'), or "" when unknown.
std::string ExecutableDir();

}  // namespace Platform

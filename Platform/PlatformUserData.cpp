/*
 * Finds the per-user data folder from the environment, with the password database as the last
 * resort, and creates folder chains from the top down.
 */
#include "Platform/PlatformUserData.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

std::string UserDataRoot()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return xdg;  // the XDG rules ignore relative values
    const char* home = std::getenv("HOME");
    std::string h;
    if (home && home[0]) {
        h = home;
    } else if (const passwd* pw = ::getpwuid(::getuid())) {
        h = pw->pw_dir ? pw->pw_dir : "";
    }
    if (h.empty()) return {};
    while (h.size() > 1 && h.back() == '/') h.pop_back();
    return h + "/.local/share";
}

bool MakeFolders(const std::string& path)
{
    if (path.empty()) return false;
    struct stat st;
    for (size_t i = 1; i <= path.size(); ++i) {
        // A prefix ends before a '/' or at the end of the path: "/a/b" gives "/a", then "/a/b".
        // Starting at 1 keeps a leading '/' from giving an empty prefix.
        if (i != path.size() && path[i] != '/') continue;
        std::string part = path.substr(0, i);
        if (::stat(part.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return false;
            continue;
        }
        // Another process may create the folder between stat and mkdir, so EEXIST is no failure.
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace Platform

/*
 * Turns names from data files into paths that exist on disk. ResolveDataPath has
 * IsSafeRelativeName vet the name, then walks the pieces from SplitComponents, keeping an exact
 * spelling when stat finds it and otherwise scanning the folder for one that differs only in case.
 * Nothing is cached, so the disk is read on each call.
 */
#include "Platform/PlatformPath.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace Platform {

std::string ToSlashes(std::string_view path)
{
    std::string s(path);
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

// The parts are views into p and last only as long as its characters. Empty stretches have j == i
// and are dropped, so "A//B/" gives "A" and "B".
static std::vector<std::string_view> SplitComponents(std::string_view p)
{
    std::vector<std::string_view> parts;
    size_t i = 0;
    while (i <= p.size()) {
        size_t j = p.find_first_of("/\\", i);
        if (j == std::string_view::npos) j = p.size();
        if (j > i) parts.push_back(p.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

bool IsSafeRelativeName(std::string_view name)
{
    if (name.empty()) return false;
    if (name.front() == '/' || name.front() == '\\') return false;
    if (name.size() >= 2 && name[1] == ':') return false;
    if (name.find('\0') != std::string_view::npos) return false;
    // A name made only of "." parts and separators, such as "./.", names nothing below the root
    // and is refused.
    bool any = false;
    for (std::string_view part : SplitComponents(name)) {
        if (part == "..") return false;
        if (part != ".") any = true;
    }
    return any;
}

std::string JoinPath(std::string_view root, std::string_view name)
{
    std::string out(root);
    if (!out.empty() && out.back() != '/') out += '/';
    out += ToSlashes(name);
    return out;
}

static bool Exists(const std::string& p)
{
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

bool ResolveDataPath(std::string_view root, std::string_view name, std::string& out)
{
    if (!IsSafeRelativeName(name)) return false;
    std::string cur(root.empty() ? "." : root);
    while (cur.size() > 1 && cur.back() == '/') cur.pop_back();
    for (std::string_view part : SplitComponents(name)) {
        if (part == ".") continue;
        std::string exact = cur + "/" + std::string(part);
        if (Exists(exact)) {
            cur = std::move(exact);
            continue;
        }
        DIR* d = ::opendir(cur.c_str());
        if (!d) return false;
        std::string found;
        while (dirent* e = ::readdir(d)) {
            std::string_view n(e->d_name);
            // Equal lengths are required first, because strncasecmp alone would let "DATA" match
            // "DATA1"; part also has no terminator to stop at.
            if (n.size() == part.size() &&
                ::strncasecmp(e->d_name, part.data(), part.size()) == 0) {
                found = e->d_name;
                break;
            }
        }
        ::closedir(d);
        if (found.empty()) return false;
        cur += "/" + found;
    }
    // out is written only here, so a failed lookup leaves the caller's string as it was.
    out = std::move(cur);
    return true;
}

std::string ExecutableDir()
{
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string p(buf, static_cast<size_t>(n));
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

}  // namespace Platform

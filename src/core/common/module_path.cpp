/*
 * Finds the path of the binary that holds this code. The dynamic loader's name for it is taken
 * once and cached; GetModulePath then resolves it to an absolute path, or asks /proc for the
 * running executable when the name has no slash.
 */
#include "core/common/module_path.h"

#include <dlfcn.h>
#include <unistd.h>

namespace Common
{
namespace
{

constexpr size_t kPathMax = 4096;

// The name the dynamic loader reports for the file holding this code.
std::string LoaderName()
{
    Dl_info info{};
    // Looking up an address inside this code makes the loader report the library it was linked
    // into, not the program that loaded it.
    if (dladdr(reinterpret_cast<void*>(&LoaderName), &info) && info.dli_fname)
        return info.dli_fname;
    return {};
}

const std::string& ModuleName()
{
    static const std::string name = LoaderName();
    return name;
}

// Takes the name when the library loads.
[[maybe_unused]] const bool g_nameAtLoad = !ModuleName().empty();

std::string WorkingDirectory()
{
    char buffer[kPathMax];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
}

std::string ExecutablePath()
{
    char buffer[kPathMax];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink adds no terminating zero, so the string is built from the returned length.
    return length < 0 ? std::string() : std::string(buffer, static_cast<size_t>(length));
}

void AppendComponent(std::string& path, const std::string& component)
{
    if (component.empty() || component == ".")
        return;
    if (component == "..")
    {
        const size_t slash = path.rfind('/');
        // Cuts the last component but keeps the root slash: "/a/b" becomes "/a", while "/a" and
        // "/" both become "/".
        path.erase(slash == std::string::npos || slash == 0 ? 1 : slash);
        return;
    }
    if (path != "/")
        path += '/';
    path += component;
}

} // namespace

namespace Detail
{

std::string AbsoluteModulePath(const std::string& name, const std::string& workingDirectory)
{
    const bool relative = name.empty() || name[0] != '/';
    if (relative && workingDirectory.empty())
        return {};
    // For example, "../lib/./x.so" with working directory "/opt/app" gives "/opt/lib/x.so".
    std::string path = relative ? workingDirectory : "/";
    size_t begin = 0;
    while (begin <= name.size())
    {
        size_t end = name.find('/', begin);
        if (end == std::string::npos)
            end = name.size();
        AppendComponent(path, name.substr(begin, end - begin));
        begin = end + 1;
    }
    return path;
}

} // namespace Detail

std::string GetModulePath()
{
    const std::string& name = ModuleName();
    // An empty name also ends here, so name[0] below exists.
    if (name.find('/') == std::string::npos)
        return ExecutablePath();
    return Detail::AbsoluteModulePath(name, name[0] == '/' ? std::string() : WorkingDirectory());
}

std::string GetModuleFileName()
{
    const std::string path = GetModulePath();
    // Without a slash rfind returns npos, and npos + 1 wraps to 0, so an empty path gives an empty
    // name.
    return path.substr(path.rfind('/') + 1);
}

} // namespace Common

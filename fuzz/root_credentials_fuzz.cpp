// The SMB root's credentials file: it reads exactly when it has a non-empty first line and a second
// line, giving those two lines; anything else is refused with std::runtime_error.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "fuzz_support.h"
#include "services/files/file_manager.h"

namespace
{

const std::string& Folder()
{
    static const std::string folder = []
    {
        char name[] = "/tmp/root-credentials-fuzz-XXXXXX";
        const char* made = mkdtemp(name);
        if (!made)
            std::abort();
        return std::string(made);
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string content(reinterpret_cast<const char*>(data), size);
    const std::string path = Folder() + "/credentials";
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << content;
    }
    chmod(path.c_str(), 0600);

    const size_t first = content.find('\n');
    const std::string user = content.substr(0, first);
    const bool readable = first != std::string::npos && !user.empty() && first + 1 < content.size();
    try
    {
        const auto credentials = StandIn::ReadRootCredentials(path);
        const size_t second = content.find('\n', first + 1);
        FUZZ_CHECK(readable && credentials && credentials->user == user &&
                   credentials->password == content.substr(first + 1, second == std::string::npos ? second : second - first - 1));
    }
    catch (const std::runtime_error&)
    {
        FUZZ_CHECK(!readable);
    }
    return 0;
}

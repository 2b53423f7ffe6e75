// addon-token: mints a bearer token with the stand-in host's key, for trying the add-on's routes.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <string>

#include "services/identity/token_client.h"

namespace
{

// The parsed command line. The token's claims go straight into the request that main hands to
// MintToken, so an option that is not given leaves that field as TokenRequest initialises it.
struct Options
{
    std::string stateDir;
    StandIn::TokenRequest request;
};

constexpr const char* kUsage =
    "usage: addon-token --state-dir DIR --uid U --scope NS:ROLE [--scope ...] [--sub S] [--tenant T]\n"
    "                   [--ttl SECONDS]\n"
    "Prints a bearer token signed with the key of addon-host's state directory.\n"
    "  --state-dir DIR    addon-host's state directory, which holds the signing key (required)\n"
    "  --uid U            the caller's user id, the \"uid\" claim (required)\n"
    "  --scope NS:ROLE    a scope entry: namespace and role, as the routes check them; repeat for more\n"
    "                     (at least one)\n"
    "  --sub S            the \"sub\" claim, the token's subject (default: none)\n"
    "  --tenant T         the tenant id (\"tid\") of every scope entry (default: local)\n"
    "  --ttl SECONDS      lifetime from now; the token is refused after it (default: 3600)\n"
    "  --help, -h         print this help and exit\n"
    "scopes the routes accept (any one of a route's list):\n"
    "  endpoint browsing, reading:   generic:readonly generic:readwrite filesystem:readonly\n"
    "                                filesystem:readwrite\n"
    "  endpoint browsing, changing:  generic:readwrite filesystem:readwrite\n"
    "  archive browsing:             protection:readonly protection:readwrite archive-browser:readonly\n"
    "  vault management, reading:    vault_manager:admin protection:readonly\n"
    "  vault management, changing:   vault_manager:admin\n"
    "  protection:recovery_user      besides: archive browsing keeps the caller to its home folder\n";

// Ends the process with status 2, so callers need no return path after it. Status 1 is left for
// failures while reading the key or minting.
[[noreturn]] void Usage(const std::string& message)
{
    std::fprintf(stderr, "addon-token: %s\n%s", message.c_str(), kUsage);
    std::exit(2);
}

// Splits at the first colon, so "generic:readonly" gives {"generic", "readonly"} and "a:b:c" gives
// {"a", "b:c"}. A text without a colon, or with nothing after it, ends in Usage.
std::pair<std::string, std::string> ParseScope(const std::string& text)
{
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon + 1 == text.size())
        Usage("--scope takes NAMESPACE:ROLE");
    return {text.substr(0, colon), text.substr(colon + 1)};
}

int64_t ParseTtl(const std::string& text)
{
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an older value would
    // look like a failure.
    errno = 0;
    const long long ttl = std::strtoll(text.c_str(), &end, 10);
    // An empty text needs its own test, because strtoll then leaves end on the terminating zero.
    // "90s" is refused since end stops at the "s". The upper bound is ten years of 365 days,
    // 315360000 seconds.
    if (text.empty() || *end || errno || ttl <= 0 || ttl > 10LL * 365 * 24 * 3600)
        Usage("--ttl takes a positive number of seconds");
    return ttl;
}

Options ParseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // Captures i by reference, so taking a value also moves the loop past it. The next
        // argument is taken whatever it looks like: "--uid --sub" makes "--sub" the user id.
        auto value = [&]() -> std::string
        {
            if (i + 1 >= argc)
                Usage("missing value for " + arg);
            return argv[++i];
        };
        // A repeated option overwrites its earlier value, except --scope, which appends. Help
        // exits here, before the checks for required options.
        if (arg == "--state-dir")
            options.stateDir = value();
        else if (arg == "--uid")
            options.request.uid = value();
        else if (arg == "--sub")
            options.request.sub = value();
        else if (arg == "--scope")
            options.request.scopes.push_back(ParseScope(value()));
        else if (arg == "--tenant")
            options.request.tenant = value();
        else if (arg == "--ttl")
            options.request.ttlSeconds = ParseTtl(value());
        else if (arg == "--help" || arg == "-h")
        {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        else
            Usage("unknown option " + arg);
    }
    if (options.stateDir.empty())
        Usage("--state-dir is required");
    if (options.request.uid.empty())
        Usage("--uid is required");
    if (options.request.scopes.empty())
        Usage("at least one --scope is required");
    // Reached with an empty tenant when the caller passes an empty text, as in --tenant "".
    if (options.request.tenant.empty())
        Usage("--tenant takes a non-empty id");
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = ParseOptions(argc, argv);
    try
    {
        const StandIn::TokenKey key = StandIn::ReadTokenKey(options.stateDir);
        // The current time is passed in as the moment from which the lifetime counts. Only the
        // token goes to stdout, so a script can capture it directly.
        std::printf("%s\n", StandIn::MintToken(key, options.request, std::time(nullptr)).c_str());
    }
    catch (const std::exception& failure)
    {
        std::fprintf(stderr, "addon-token: %s (start addon-host with this state directory first)\n",
                     failure.what());
        return 1;
    }
    return 0;
}

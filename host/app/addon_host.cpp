// addon-host: loads the REST add-on library and serves its routes over HTTP on the loopback address.
#include <httplib.h>
#include <json/json.h>
#include <unistd.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <cxxabi.h>

#include <atomic>
#include <algorithm>
#include <cstdarg>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <typeinfo>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

#include "core/common/dynamic_caster.h"
#include "http/server/handler_registry.h"
#include "http/server_model_builder.h"
#include "logging/logging_api.h"
#include "services/addon_loading.h"
#include "services/component_root.h"
#include "services/identity/credentials_file.h"
#include "services/store/demo_seed.h"
#include "services/fault_fixture.h"
#include "services/files/file_manager.h"
#include "services/http/host_request.h"
#include "services/files/machine_disks.h"
#include "services/http/http_server.h"
#include "services/store/json_file.h"
#include "services/http/response_writer.h"
#include "services/http/router.h"
#include "services/session_manager.h"
#include "services/identity/token_client.h"
#include "services/tasks/machine_service.h"
#include "services/tasks/task_service.h"
#include "services/store/vault_store.h"
#include "services/tasks/vault_workers.h"
#include "stand_in/log_capture.h"
#include "stand_in/text_bundle.h"

namespace
{

// Settings of one run, filled by ParseOptions and constant in main from then on. An empty string
// means the option was not given, and main then skips that feature or passes the empty text on to
// the component. The defaults are repeated by hand in kUsage, so change both together.
struct Options
{
    std::string addon;
    std::string listen = "127.0.0.1";
    int port = 8080;
    std::string stateDir = ".run";
    int32_t traceLevel = 2;
    bool initOnly = false;
    std::string texts;
    std::string vaultRoot;
    std::string faults;
    std::string smbRoot;
    std::string smbCredentials;
    std::string nfsRoot;
    uint64_t sessionIdleSeconds = 900;
    StandIn::HttpLimits limits;
};

// Goes to standard output with exit status 0 for --help, and to standard error with status 2 after
// a bad option. It is printed as an argument or with fputs, not as a format, so a percent sign in
// the text would need no escaping.
constexpr const char* kUsage =
    "usage: addon-host --addon PATH [OPTION...]\n"
    "       addon-host --init-only [--state-dir DIR] [--vault-root DIR]\n"
    "Loads the REST add-on library and serves its routes over HTTP.\n"
    "  --addon PATH            the add-on library to load (required unless --init-only)\n"
    "  --listen ADDR           address to listen on (default: 127.0.0.1)\n"
    "  --port N                port to listen on; 0 takes a free one (default: 8080)\n"
    "  --state-dir DIR         the host's state: signing key, vaults, tasks, credentials; made when missing\n"
    "                          (default: .run)\n"
    "  --log-level N           log lines from this level up go to standard error; 1 also prints the route\n"
    "                          table at start (default: 2)\n"
    "  --texts FILE            NUMBER<TAB>TEXT lines replacing the built-in message texts (default: built-in)\n"
    "  --init-only             create the signing key and seed the demo vaults into the state directory,\n"
    "                          then exit without serving (default: off)\n"
    "  --smb-root DIR          folder served as the SMB root (default: none: no SMB root)\n"
    "  --smb-credentials FILE  \"user\\npassword\\n\" of the SMB root, a file of mode 0600 (default: none)\n"
    "  --nfs-root DIR          folder served as the NFS root (default: none: no NFS root)\n"
    "  --vault-root DIR        where new vaults' folders go (default: STATE-DIR/vaults)\n"
    "  --session-idle S        browsing sessions no request used for S seconds are closed (default: 900)\n"
    "  --faults FILE           faults of the stand-in's components, for tests (default: none)\n"
    "  --help, -h              print this help and exit\n"
    "limits of the HTTP server:\n"
    "  --threads N             workers serving requests (default: four per core, at least 8)\n"
    "  --max-body BYTES        largest request body; a larger one is answered 413 (default: 4194304)\n"
    "  --read-timeout S        longest wait for one read or write of a body or answer (default: 5)\n"
    "  --header-timeout S      longest time from a request's first byte to the end of its headers (default: 5)\n"
    "  --keep-alive-timeout S  longest idle time of a connection between requests (default: 5)\n"
    "  a connection serves at most 1000 requests; request line and headers take at most 65536 bytes\n";

// Because this does not return, the parsers can call it in the middle of an expression or a lambda
// and go on as if the value were valid.
[[noreturn]] void Usage(const char* message)
{
    std::fprintf(stderr, "addon-host: %s\n%s", message, kUsage);
    std::exit(2);
}

// A whole positive number no larger than max.
uint64_t PositiveNumber(const std::string& arg, const std::string& text, uint64_t max)
{
    // strtoull reports trouble in several ways, so each is tested. "12x" leaves end at the x, and
    // a number too large returns the maximum with ERANGE, which is why errno is cleared first. A
    // minus sign is no error to it: "-1" comes back as 18446744073709551615, so the sign is looked
    // for in the text.
    char* end = nullptr;
    errno = 0;
    const unsigned long long number = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || text[0] == '-' || *end || errno == ERANGE || number == 0 || number > max)
        Usage((arg + " takes a number from 1 to " + std::to_string(max)).c_str());
    return number;
}

// Reads the arguments from left to right, so a repeated option keeps its last value. A bad option,
// value or number ends the process through Usage, which means a returned Options has passed the
// range checks made here. Whether paths exist is found out later, when main uses them.
Options ParseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // Captures i by reference: taking a value moves the loop past it, so that it is not read
        // as an option next. It must be called exactly once per option that takes a value, and not
        // at all for a switch such as --init-only.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                Usage(("missing value for " + arg).c_str());
            return argv[++i];
        };
        if (arg == "--addon")
            options.addon = value();
        else if (arg == "--listen")
            options.listen = value();
        else if (arg == "--port")
        {
            // PositiveNumber cannot be used because 0 is a valid port here. A number too large for
            // long comes back as LONG_MAX and fails the 65535 test, so errno need not be looked
            // at.
            const std::string text = value();
            char* end = nullptr;
            const long port = std::strtol(text.c_str(), &end, 10);
            if (text.empty() || *end || port < 0 || port > 65535)
                Usage("--port takes a number from 0 to 65535");
            options.port = static_cast<int>(port);
        }
        else if (arg == "--log-level")
        {
            const std::string text = value();
            char* end = nullptr;
            // Negative levels are accepted. The range test comes before the cast to int32_t, which
            // would otherwise change a larger number silently.
            const long level = std::strtol(text.c_str(), &end, 10);
            if (text.empty() || *end || level < INT32_MIN || level > INT32_MAX)
                Usage("--log-level takes a number");
            options.traceLevel = static_cast<int32_t>(level);
        }
        else if (arg == "--state-dir")
            options.stateDir = value();
        else if (arg == "--texts")
            options.texts = value();
        else if (arg == "--vault-root")
            options.vaultRoot = value();
        else if (arg == "--faults")
            options.faults = value();
        else if (arg == "--session-idle")
            options.sessionIdleSeconds = PositiveNumber(arg, value(), 365ull * 24 * 3600);
        else if (arg == "--smb-root")
            options.smbRoot = value();
        else if (arg == "--smb-credentials")
            options.smbCredentials = value();
        else if (arg == "--nfs-root")
            options.nfsRoot = value();
        else if (arg == "--init-only")
            options.initOnly = true;
        else if (arg == "--threads")
            options.limits.threads = PositiveNumber(arg, value(), 4096);
        else if (arg == "--max-body")
            options.limits.maxBody = PositiveNumber(arg, value(), uint64_t(1) << 40);
        else if (arg == "--read-timeout")
            options.limits.readTimeout = static_cast<int>(PositiveNumber(arg, value(), 3600));
        else if (arg == "--header-timeout")
            options.limits.headerTimeout = static_cast<int>(PositiveNumber(arg, value(), 3600));
        else if (arg == "--keep-alive-timeout")
            options.limits.keepAliveTimeout = static_cast<int>(PositiveNumber(arg, value(), 3600));
        else if (arg == "--help" || arg == "-h")
        {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        else
            Usage(("unknown option " + arg).c_str());
    }
    // Tested after the loop because --init-only may stand anywhere on the command line, and it is
    // the one mode that loads no library.
    if (options.addon.empty() && !options.initOnly)
        Usage("--addon is required");
    return options;
}

// Makes only the last folder of the path, so its parent must exist. A folder that is already there
// is accepted and keeps its mode; 0700 applies to a new one, which will hold the signing key and
// credentials.
void PrepareStateDir(const std::string& dir)
{
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    {
        std::perror(("addon-host: cannot create " + dir).c_str());
        std::exit(1);
    }
}

// Replaces the compiled-in texts with those of a NUMBER<TAB>TEXT file.
void InstallTextsFile(const std::string& path)
{
    // A failed open is noticed only after the read: the iterators then yield an empty string and
    // the stream still carries its fail state. An empty file that opens passes this test and goes
    // on to ParseTexts.
    std::ifstream file(path);
    const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file)
    {
        std::fprintf(stderr, "addon-host: cannot read texts file %s\n", path.c_str());
        std::exit(2);
    }
    try
    {
        // The bundle is parsed and built completely before it is installed, so a malformed file
        // ends the process without replacing a text.
        StandIn::InstallTextBundle(StandIn::BuildTextBundle(StandIn::ParseTexts(content)));
    }
    catch (const std::invalid_argument& failure)
    {
        std::fprintf(stderr, "addon-host: texts file %s, %s\n", path.c_str(), failure.what());
        std::exit(2);
    }
}

// Adds a secret to the credentials file of the state directory, as a credential of the store "ulo".
StandIn::StoreCredential StoreCredential(const std::string& stateDir)
{
    // The folder is captured by value, so the function stays valid after this call returns. Each
    // call reads the whole file, changes one entry and writes the whole file back, which keeps the
    // other credentials. Two calls at the same time could lose an entry, so they must follow one
    // another.
    return [stateDir](const std::string& id, const std::string& secret) {
        const std::string path = StandIn::CredentialsFile::FilePath(stateDir);
        Json::Value root(Json::objectValue);
        std::string error;
        // A missing file is the normal first case and starts from the empty object above. One that
        // exists but cannot be read or parsed throws instead, because going on would overwrite the
        // credentials in it.
        if (access(path.c_str(), F_OK) == 0 && !StandIn::ReadJsonFile(path, root, error))
            throw std::runtime_error(error);
        if (!root.isObject())
            throw std::runtime_error(path + " must hold an object");
        // Indexing creates the levels that are missing, and a second secret for the same id
        // replaces the first.
        root["ulo"][id]["password"] = secret;
        StandIn::WriteFileAtomically(path, StandIn::JsonFileText(root), 0600);
    };
}

// The add-on's class, for the start-up line: every add-on of the library has the same name and number.
std::string AddonTitle(const Core::Addon& addon)
{
    // typeid on a reference to a polymorphic object names its real class, not Core::Addon. The
    // demangled text is allocated with malloc, so it is copied into title before the free; when
    // demangling fails the pointer is null, which free accepts.
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(addon).name(), nullptr, nullptr, &status);
    const std::string title = status == 0 && demangled ? demangled : addon.GetName();
    std::free(demangled);
    return title;
}

// Prints the routes in the order Router::Routes returns them. The count in the first line comes
// from the same copy or view as the rows, so the two agree.
void PrintRoutes(const StandIn::Router& router)
{
    const auto routes = router.Routes();
    std::printf("routes (%zu):\n", routes.size());
    for (const auto& route : routes)
        std::printf("  %-7s %s%s\n", StandIn::MethodName(route.method), route.path.c_str(),
                    route.regex ? "  (pattern)" : "");
}

// The server's own notes on the connection, kept among the request headers; not sent by the client.
bool IsServerNote(const std::string& name)
{
    for (const char* note : {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"})
    {
        if (name == note)
            return true;
    }
    return false;
}

// Turns the HTTP library's request into the host's own form, which Serve passes on through
// MakeHostRequest. The body is moved in, so the caller's string must not be read afterwards.
StandIn::IncomingRequest ReadRequest(const httplib::Request& req, std::string&& body, uint64_t id)
{
    StandIn::IncomingRequest incoming;
    incoming.id = id;
    StandIn::ParseMethod(req.method, incoming.method);
    incoming.path = req.path;
    // The query is cut from the target as it was sent, so its escapes and field order are left for
    // the host's own parser. "/vaults?limit=5&order=asc" gives "limit=5&order=asc"; only the first
    // question mark splits, and without one the query stays empty.
    const std::size_t question = req.target.find('?');
    if (question != std::string::npos)
        incoming.query = req.target.substr(question + 1);
    // Repeated headers are kept as separate entries, in the order in which the library's container
    // holds them.
    for (const auto& header : req.headers)
    {
        if (!IsServerNote(header.first))
            incoming.headers.push_back(header);
    }
    incoming.body = std::move(body);
    incoming.peerAddress = req.remote_addr;
    return incoming;
}

// Used both to ask whether the line is wanted and to log it, so the two cannot disagree.
constexpr uint32_t kRequestLogLevel = 2;

// Packs its arguments into a va_list because the logging call takes a pointer to one. The types
// must match the format, as with printf, and the list is released only after the call has
// returned.
void LogRequest(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    Logging_LogWithTag("host", kRequestLogLevel, format, &arguments, Logging::Tag{"host/app/addon_host", "Serve", 0});
    va_end(arguments);
}

// Runs on the server's worker threads, several at a time. The router is only read here, since main
// has finished adding routes before serving starts, and the request number comes from an atomic
// counter.
void Serve(const StandIn::Router& router, std::atomic<uint64_t>& nextId, const httplib::Request& req,
           std::string&& body, httplib::Response& res)
{
    const auto start = std::chrono::steady_clock::now();
    // The increment comes first, so the first request gets number 1, and two requests at the same
    // moment get different numbers.
    auto response = router.Dispatch(StandIn::MakeHostRequest(ReadRequest(req, std::move(body), ++nextId)));
    StandIn::OutgoingResponse out = StandIn::WriteResponse(*response);
    res.status = out.status;
    // set_header adds rather than replaces, so a name that occurs twice in the answer, such as
    // Set-Cookie, is sent twice.
    for (const auto& header : out.headers)
        res.set_header(header.first.c_str(), header.second);
    // Assigned directly instead of through set_content, which would also set a content type; the
    // type is whatever the headers above carry.
    res.body = std::move(out.body);
    // The path without its query, as the status and the time taken: the add-on's own line has no status.
    if (Logging_CheckLevel("host", kRequestLogLevel))
        LogRequest("%s %s %d %.3f ms", req.method.c_str(), req.path.c_str(), res.status,
                   std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
}

} // namespace

// Runs in a fixed order: options, signal mask, port, state folder, keys and vaults, components,
// add-ons, and only then serving. Each step uses what the ones before it made. Exit status 2
// stands for a bad option, faults file or texts file, and 1 for a failure of the machine, the
// state or the add-on library.
int main(int argc, char** argv)
{
    const Options options = ParseOptions(argc, argv);
    StandIn::GiveLargeBuffersBack();
    // Signals are taken by one thread, which stops the server; every thread started from here on
    // inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // The port is taken before any state is touched, so that a second host on it changes nothing.
    StandIn::Router router;
    // The handler below holds the router and this counter by reference. Both are declared before
    // the server and are therefore destroyed after it, so a late request cannot reach a dead
    // object.
    std::atomic<uint64_t> nextId{0};
    std::unique_ptr<StandIn::HttpServer> server;
    int port = -1;
    if (!options.initOnly)
    {
        server = std::make_unique<StandIn::HttpServer>(
            options.limits, [&router, &nextId](const httplib::Request& req, std::string&& body, httplib::Response& res) {
                Serve(router, nextId, req, std::move(body), res);
            });
        // Binding only reserves the port; requests are served from Serve() near the end, when the
        // router has its routes. The returned number is kept because --port 0 lets the system
        // choose, and the "listening" line must show the real one.
        port = server->Bind(options.listen, options.port);
        if (port < 0)
        {
            // errno still holds the reason from Bind, so no other call may come between that and
            // this test.
            if (errno == EADDRINUSE)
                std::fprintf(stderr, "addon-host: %s:%d is in use\n", options.listen.c_str(), options.port);
            else
                std::fprintf(stderr, "addon-host: cannot listen on %s:%d: %s\n", options.listen.c_str(), options.port,
                             std::strerror(errno));
            return 1;
        }
    }
    // The key, the credentials and the absolute path below all need the folder, so it is made
    // before them. With --init-only no port is taken and this is the first step that changes
    // anything.
    PrepareStateDir(options.stateDir);
    StandIn::SetLogLevel(options.traceLevel);
    StandIn::TokenKey tokenKey;
    // The credentials are filled in below when their option is given, and the fault rules once the
    // fixture exists. Both must be in place before the FileManager is made from these options.
    StandIn::FileManagerOptions files{options.smbRoot, options.nfsRoot, nullptr,
                                      [] { return StandIn::MountedDrives(StandIn::MachineDiskSources{}); },
                                      nullptr};
    try
    {
        tokenKey = StandIn::EnsureTokenKey(options.stateDir);
        if (!options.smbCredentials.empty())
            files.smbCredentials = StandIn::ReadRootCredentials(options.smbCredentials);
    }
    catch (const std::exception& failure)
    {
        std::fprintf(stderr, "addon-host: %s\n", failure.what());
        return 1;
    }
    // One fixture is shared by the store, disks, files, tasks and machine service. Without
    // --faults it holds no rules from a file, but the components still receive it.
    auto faults = std::make_shared<StandIn::FaultFixture>();
    if (!options.faults.empty())
    {
        try
        {
            faults->AddRulesFromFile(options.faults);
        }
        catch (const std::runtime_error& failure)
        {
            std::fprintf(stderr, "addon-host: %s\n", failure.what());
            return 2;
        }
    }
    // realpath needs an existing path, which PrepareStateDir has ensured, and returns memory to be
    // freed here. If it fails, the path is used as it was given.
    char* absolute = realpath(options.stateDir.c_str(), nullptr);
    const std::string stateDir = absolute ? absolute : options.stateDir;
    std::free(absolute);
    auto store = std::make_shared<StandIn::VaultStore>(stateDir, options.vaultRoot, faults);
    try
    {
        // Loading comes before seeding, so the demo data is added to a store that already knows
        // what the folder holds. Failures of either end up in the same handler.
        store->Load();
        if (options.initOnly)
        {
            StandIn::SeedDemoState(*store, StoreCredential(stateDir));
            return 0;
        }
    }
    catch (const std::exception& failure)
    {
        std::fprintf(stderr, "addon-host: %s\n", failure.what());
        return 1;
    }
    if (!options.texts.empty())
        InstallTextsFile(options.texts);

    StandIn::RecordingAddonHost addonHost;
    StandIn::ComponentRoot components;
    const auto sessions = std::make_shared<StandIn::InMemorySessionManager>();
    // The second time is the idle time capped at 10 seconds: the default 900 passes 10, while
    // --session-idle 4 passes 4 for both.
    sessions->CloseIdleSessions(std::chrono::seconds(options.sessionIdleSeconds),
                                std::chrono::seconds(std::min<uint64_t>(options.sessionIdleSeconds, 10)));
    components.Add(Core::Sessions::kSessionManagerComponentId, sessions);
    // One object is registered under two ids, so the disk manager and the path resolver share
    // their state and their fault rules.
    const auto disks = std::make_shared<StandIn::MachineDisks>(StandIn::MachineDiskSources{}, faults);
    components.Add(DiskManagement::kDiskManagerComponentId, disks);
    components.Add(DiskManagement::kPathResolvingServiceComponentId, disks);
    files.faults = faults;
    components.Add(FileManagement::kFileManagerComponentId, std::make_shared<StandIn::FileManager>(files));
    components.Add(CredentialsStore::kCredentialsStoreComponentId,
                   std::make_shared<StandIn::CredentialsFile>(options.stateDir));
    // The key is moved into the client, so tokenKey must not be used after this line.
    components.Add(StandIn::kQuorinClientComponent, std::make_shared<StandIn::QuorinTokenClient>(std::move(tokenKey)));
    StandIn::AddStoreComponents(components, store);
    // Deletions a stop interrupted finish before anything reads the vaults.
    StandIn::SweepTrash(*store);
    auto tasks = std::make_shared<StandIn::TaskService>(stateDir, faults);
    // The workers receive the address of components, not a copy, so the root must stay alive while
    // tasks can run. Components added after this line belong to the same object.
    StandIn::AddVaultWorkers(*tasks, store, &components);
    components.Add(TaskManager::v2::kTaskManagerComponentId, tasks);
    components.Add(MachineManagement::kMachineManagerComponentId,
                   std::make_shared<StandIn::MachineService>(stateDir, "/etc/machine-id", faults));
    try
    {
        // The library is opened after the components are registered, and its add-ons collect in
        // addonHost.addons. A library that cannot be loaded ends the process here, before anything
        // is served.
        StandIn::LoadAddonsFunction loadAddons = StandIn::OpenAddonLibrary(options.addon);
        loadAddons(&addonHost);
    }
    catch (const std::exception& failure)
    {
        std::fprintf(stderr, "addon-host: %s\n", failure.what());
        return 1;
    }

    AddonLoaderProviderClient loaderClient;
    const Core::LoaderProviderContext context{&loaderClient, options.traceLevel};
    for (const auto& addon : addonHost.addons)
    {
        // Each add-on receives its logging context before it is asked for routes, so that it is
        // available while the routes are built.
        addon->SetLoaderProvider(context);
        // The add-on's share is the growth of the table: 12 routes before and 20 after print as 8.
        // An add-on that is no ServerModelBuilder adds nothing and is listed with 0.
        const std::size_t before = router.Routes().size();
        if (auto* builder = Common::CastTo<Http::ServerModelBuilder>(addon.get()))
            builder->BuildServerModel(router, &components);
        std::printf("loaded add-on %s (%zu routes)\n", AddonTitle(*addon).c_str(), router.Routes().size() - before);
    }
    if (options.traceLevel < 2)
        PrintRoutes(router);

    // The signals are blocked in every thread, so one that arrives while the add-ons load stays
    // pending until this sigwait takes it. Stop is thus called from an ordinary thread and not
    // from a signal handler, where few functions are allowed. The signal set is captured by value,
    // the server by reference.
    std::thread signalThread([&server, signals] {
        int received = 0;
        sigwait(&signals, &received);
        server->Stop();
    });

    std::printf("listening on http://%s:%d\n", options.listen.c_str(), port);
    // Output to a pipe or file is buffered in blocks, so without the flush a program waiting for
    // this line would not see it while the host serves.
    std::fflush(stdout);
    // Blocks until the server stops, whether through the signal thread or by itself.
    server->Serve();

    pthread_kill(signalThread.native_handle(), SIGTERM); // no-op when the thread already returned
    // The thread uses server, so it must end before main's objects are destroyed; destroying a
    // std::thread that was not joined would also terminate the process.
    signalThread.join();
    // Tasks stop after the server has, so that no request can start another one in the meantime,
    // and while the store and components they use still exist.
    tasks->Stop();
    return 0;
}

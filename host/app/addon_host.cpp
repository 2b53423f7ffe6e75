// addon-host: loads the REST add-on library and serves its routes over HTTP on the loopback address.
#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

#include "core/common/dynamic_caster.h"
#include "http/server/handler_registry.h"
#include "http/server_model_builder.h"
#include "services/addon_loading.h"
#include "services/component_root.h"
#include "services/host_request.h"
#include "services/machine_disks.h"
#include "services/response_writer.h"
#include "services/router.h"
#include "services/session_manager.h"
#include "services/token_client.h"
#include "stand_in/log_capture.h"
#include "stand_in/text_bundle.h"

namespace
{

struct Options
{
    std::string addon;
    std::string listen = "127.0.0.1";
    int port = 8080;
    std::string stateDir = ".run";
    int32_t traceLevel = 2;
    bool initOnly = false;
    std::string texts;
};

[[noreturn]] void Usage(const char* message)
{
    std::fprintf(stderr,
                 "addon-host: %s\n"
                 "usage: addon-host --addon PATH [--listen ADDR] [--port N] [--state-dir DIR] [--log-level N]\n"
                 "                  [--texts FILE] [--init-only]\n",
                 message);
    std::exit(2);
}

Options ParseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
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
            const long level = std::strtol(text.c_str(), &end, 10);
            if (text.empty() || *end || level < INT32_MIN || level > INT32_MAX)
                Usage("--log-level takes a number");
            options.traceLevel = static_cast<int32_t>(level);
        }
        else if (arg == "--state-dir")
            options.stateDir = value();
        else if (arg == "--texts")
            options.texts = value();
        else if (arg == "--init-only")
            options.initOnly = true;
        else if (arg == "--help" || arg == "-h")
            Usage("help");
        else
            Usage(("unknown option " + arg).c_str());
    }
    if (options.addon.empty() && !options.initOnly)
        Usage("--addon is required");
    return options;
}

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
    std::ifstream file(path);
    const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file)
    {
        std::fprintf(stderr, "addon-host: cannot read texts file %s\n", path.c_str());
        std::exit(2);
    }
    try
    {
        StandIn::InstallTextBundle(StandIn::BuildTextBundle(StandIn::ParseTexts(content)));
    }
    catch (const std::invalid_argument& failure)
    {
        std::fprintf(stderr, "addon-host: texts file %s, %s\n", path.c_str(), failure.what());
        std::exit(2);
    }
}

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

StandIn::IncomingRequest ReadRequest(const httplib::Request& req, uint64_t id)
{
    StandIn::IncomingRequest incoming;
    incoming.id = id;
    StandIn::ParseMethod(req.method, incoming.method);
    incoming.path = req.path;
    const std::size_t question = req.target.find('?');
    if (question != std::string::npos)
        incoming.query = req.target.substr(question + 1);
    for (const auto& header : req.headers)
    {
        if (!IsServerNote(header.first))
            incoming.headers.push_back(header);
    }
    incoming.body = req.body;
    incoming.peerAddress = req.remote_addr;
    return incoming;
}

void Serve(const StandIn::Router& router, std::atomic<uint64_t>& nextId, const httplib::Request& req,
           httplib::Response& res)
{
    auto response = router.Dispatch(StandIn::MakeHostRequest(ReadRequest(req, ++nextId)));
    StandIn::OutgoingResponse out = StandIn::WriteResponse(*response);
    res.status = out.status;
    for (const auto& header : out.headers)
        res.set_header(header.first.c_str(), header.second);
    res.body = std::move(out.body);
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = ParseOptions(argc, argv);
    PrepareStateDir(options.stateDir);
    StandIn::SetLogLevel(options.traceLevel);
    StandIn::TokenKey tokenKey;
    try
    {
        tokenKey = StandIn::EnsureTokenKey(options.stateDir);
    }
    catch (const std::exception& failure)
    {
        std::fprintf(stderr, "addon-host: %s\n", failure.what());
        return 1;
    }
    if (options.initOnly)
        return 0;
    if (!options.texts.empty())
        InstallTextsFile(options.texts);

    // Signals are taken by one thread, which stops the server.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    StandIn::RecordingAddonHost addonHost;
    StandIn::ComponentRoot components;
    components.Add(Core::Sessions::kSessionManagerComponentId,
                   std::make_shared<StandIn::InMemorySessionManager>());
    const auto disks = std::make_shared<StandIn::MachineDisks>();
    components.Add(DiskManagement::kDiskManagerComponentId, disks);
    components.Add(DiskManagement::kPathResolvingServiceComponentId, disks);
    components.Add(StandIn::kQuorinClientComponent, std::make_shared<StandIn::QuorinTokenClient>(std::move(tokenKey)));
    StandIn::Router router;
    try
    {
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
        addon->SetLoaderProvider(context);
        if (auto* builder = Common::CastTo<Http::ServerModelBuilder>(addon.get()))
            builder->BuildServerModel(router, &components);
        std::printf("loaded add-on %s (%u)\n", addon->GetName().c_str(), addon->GetAddonNumber());
    }
    PrintRoutes(router);

    httplib::Server server;
    server.set_keep_alive_max_count(1000);
    server.set_tcp_nodelay(true); // small answers must not wait for the peer's delayed acknowledgement
    std::atomic<uint64_t> nextId{0};
    const auto serve = [&router, &nextId](const httplib::Request& req, httplib::Response& res) {
        Serve(router, nextId, req, res);
    };
    server.Get(".*", serve);
    server.Post(".*", serve);
    server.Put(".*", serve);
    server.Patch(".*", serve);
    server.Delete(".*", serve);
    server.Options(".*", serve);

    int port = options.port;
    if (port == 0)
        port = server.bind_to_any_port(options.listen.c_str());
    else if (!server.bind_to_port(options.listen.c_str(), port))
        port = -1;
    if (port < 0)
    {
        std::fprintf(stderr, "addon-host: cannot listen on %s:%d\n", options.listen.c_str(), options.port);
        return 1;
    }

    std::thread signalThread([&server, signals] {
        int received = 0;
        sigwait(&signals, &received);
        server.stop();
    });

    std::printf("listening on http://%s:%d\n", options.listen.c_str(), port);
    std::fflush(stdout);
    server.listen_after_bind();

    pthread_kill(signalThread.native_handle(), SIGTERM); // no-op when the thread already returned
    signalThread.join();
    return 0;
}

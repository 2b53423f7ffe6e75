// A test-only add-on whose routes answer with what their handler received.
#include <memory>
#include <string>

#include "core/addon_host.h"
#include "enterprise/core/addons/addon.h"
#include "http/server/handler_registry.h"
#include "http/server/request_handler.h"

namespace
{

// Collects one "name: value" line per visited header, in visiting order and with the name as
// received, so a test can check its spelling.
class HeaderLines : public Http::HeaderVisitor
{
public:
    void Visit(const std::string& name, const std::string& value) override
    {
        text += name + ": " + value + "\n";
    }
    std::string text;
};

class QueryLines : public Http::UriFieldVisitor
{
public:
    void OnField(const std::string& name, const std::string& value) override
    {
        text += "query " + name + "=" + value + "\n";
    }
    std::string text;
};

// Copies the text into a buffer the block owns, so the string may go away afterwards. No
// terminator is stored: the length alone marks the end, and an empty text gives a block of length
// 0.
Http::Block BlockOf(const std::string& text)
{
    Http::Block block;
    // The memory comes from new[], so the pointer needs the array deleter; the default would call
    // plain delete.
    block.data = std::shared_ptr<uint8_t>(new uint8_t[text.size()], std::default_delete<uint8_t[]>());
    text.copy(reinterpret_cast<char*>(block.data.get()), text.size());
    block.length = block.capacity = text.size();
    return block;
}

// The answer is written in two blocks: the path record and query, then the headers.
class EchoHandler : public Http::Server::SyncRequestHandler
{
public:
    std::unique_ptr<Http::Response> Handle(std::unique_ptr<Http::Request> request) override
    {
        const Http::UriPath path = request->GetUri().GetPath();
        QueryLines query;
        request->GetUri().GetQueryParameters().Visit(query);
        HeaderLines headers;
        request->GetHeaders().Visit(headers);
        // This block ends with a newline, so even the first header line of the next block has one
        // before it. Tests that search for "\nName: value\n" depend on that.
        const std::string first = "path " + path.text1 + "\ncapture " + path.text4 + "\nbody " +
                                  std::to_string(request->GetBody()->Size()) + "\n" + query.text;
        Http::StdMapHeaders answerHeaders(Http::StdMapHeaders::Map{{"Content-Type", "text/plain"}});
        return std::make_unique<Http::SimpleResponse>(
            200, answerHeaders,
            std::make_unique<Http::BlockChainBody>(Http::BlockList{BlockOf(first), BlockOf(headers.text)}));
    }
};

// Offers its routes through the ServerModelBuilder interface, which a caller gets by asking Cast
// for it and then calls BuildServerModel with a registry.
class EchoAddon : public Core::Addon, public Http::ServerModelBuilder, public Common::DynamicCasterImpl
{
public:
    // Registers the interface with the caster base, which Cast below consults; without this the
    // routes could not be found that way.
    EchoAddon() { RegisterInterface<Http::ServerModelBuilder>(this); }

    void* Cast(const char* key) override { return Common::DynamicCasterImpl::Cast(key); }
    std::string GetName() const override { return "EchoAddon"; }
    uint32_t GetAddonNumber() const override { return 1; }
    void SetLoaderProvider(const Core::LoaderProviderContext&) override {}

    void BuildServerModel(Http::Server::HandlerRegistry& registry, Runtime::ServiceRoot*) override
    {
        // Each route gets a handler object of its own, handed over to the registry. The pattern's
        // single group supplies the value printed after "capture".
        registry.AddSimpleHandler({"/echo", Http::kGet}, std::make_unique<EchoHandler>(), 0);
        registry.AddSimpleHandler({"/echo", Http::kPost}, std::make_unique<EchoHandler>(), 0);
        registry.AddRegexHandler({"/echo/items/([^/]+)", Http::kGet}, std::make_unique<EchoHandler>(), 0);
    }
};

} // namespace

// C linkage keeps the symbol name unmangled, so it can be looked up as LoadAddons in the loaded
// library, and default visibility exports it even if the build hides symbols.
extern "C" __attribute__((visibility("default"))) void LoadAddons(Core::AddonHost* host)
{
    // Ownership of the add-on passes to the host.
    host->AddAddon(std::make_unique<EchoAddon>());
}

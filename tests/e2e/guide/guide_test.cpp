// The API guide (docs/api.md) against the add-on: its route index is the route table the add-on builds,
// and every example in it, run with curl against addon-host over a fresh demo state, answers the status
// written above it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "enterprise/core/addons/module.h"
#include "http/server_model_builder.h"
#include "services/addon_loading.h"
#include "services/component_root.h"
#include "services/http/host_request.h"
#include "services/http/router.h"
#include "services/session_manager.h"
#include "services/identity/token_client.h"
#include "support/host_process.h"

namespace
{

const std::string kGuidePath = std::string(SOURCE_ROOT) + "/docs/api.md";

// A file that cannot be opened reads as an empty string, with no error.
std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Line ends are dropped and a final newline adds no extra entry: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// "METHOD path" with every capture group, or {placeholder}, written as {}.
std::string RouteKey(const std::string& method, const std::string& path)
{
    // Registered patterns and the guide's readable paths must come out alike.
    // "/x/([0-9a-f]{8}-([0-9a-f]{4}-){3})$" and "/x/{id}" both become "/x/{}".
    std::string key = method + " ";
    int depth = 0;
    bool inPlaceholder = false;
    for (char c : path)
    {
        if (inPlaceholder)
        {
            inPlaceholder = c != '}';
            continue;
        }
        if (c == '(')
        {
            // Only the outermost group writes {}; nested ones just raise the depth.
            if (depth++ == 0)
                key += "{}";
            continue;
        }
        if (c == ')')
        {
            --depth;
            continue;
        }
        // Text inside a group is skipped before braces are looked at, so a repeat count such as
        // {8} is not taken for a placeholder.
        if (depth > 0)
            continue;
        if (c == '{')
        {
            inPlaceholder = true;
            key += "{}";
            continue;
        }
        key += c;
    }
    // The end anchor belongs to the pattern and has no counterpart in the guide's path.
    if (!key.empty() && key.back() == '$')
        key.pop_back();
    return key;
}

// The rows of the guide's route index: "| METHOD | `path` | ...".
std::vector<std::string> GuideRoutes(const std::string& guide)
{
    // The method may be padded with several spaces to align the table, but the path must stand in
    // backticks. Lines that do not fit, such as the heading row, are passed over.
    static const std::regex row(R"(^\| (GET|POST|PUT|DELETE) +\| `([^`]+)` \|.*)");
    std::vector<std::string> routes;
    for (const std::string& line : Lines(guide))
    {
        std::smatch match;
        if (std::regex_match(line, match, row))
            routes.push_back(RouteKey(match[1], match[2]));
    }
    // Sorting makes the guide's order irrelevant. Duplicates stay, so a route listed twice in the
    // guide but registered once fails the comparison.
    std::sort(routes.begin(), routes.end());
    return routes;
}

// Builds the route table in this process, without a host: the add-ons are loaded into a recording
// host, then each one that offers a ServerModelBuilder registers its routes with a router. The
// components are added first because the builders receive them.
TEST(ApiGuide, ListsExactlyTheRoutesTheAddOnRegisters)
{
    StandIn::RecordingAddonHost host;
    Core::Module().LoadAddons(host);
    StandIn::ComponentRoot components;
    components.Add(Core::Sessions::kSessionManagerComponentId, std::make_shared<StandIn::InMemorySessionManager>());
    components.Add(StandIn::kQuorinClientComponent, std::make_shared<StandIn::ScriptedQuorinClient>());
    StandIn::Router router;
    // The key is the mangled name of a pointer to Http::ServerModelBuilder. Cast returns an
    // untyped pointer, so key and static_cast must name the same type; a null result means the
    // add-on is skipped.
    for (const auto& addon : host.addons)
        if (auto* builder = static_cast<Http::ServerModelBuilder*>(addon->Cast("PN4Http18ServerModelBuilderE")))
            builder->BuildServerModel(router, &components);

    std::vector<std::string> registered;
    for (const auto& route : router.Routes())
        registered.push_back(RouteKey(StandIn::MethodName(route.method), route.path));
    std::sort(registered.begin(), registered.end());
    // Without this, an unreadable guide and an empty route table would compare equal and the test
    // would pass.
    ASSERT_FALSE(registered.empty());
    EXPECT_EQ(GuideRoutes(ReadFile(kGuidePath)), registered);
}

struct Example
{
    int line;              // of the expectation in the guide
    std::vector<int> statuses; // any of them passes
    std::string command;
};

// In every ```sh block: a "# expect S[|S...]" line, then one command (lines ending in \ continue it).
std::vector<Example> GuideExamples(const std::string& guide)
{
    static const std::regex expect(R"(^# expect ([0-9]{3}(\|[0-9]{3})*)$)");
    std::vector<Example> examples;
    const std::vector<std::string> lines = Lines(guide);
    bool inShell = false;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const std::string& line = lines[i];
        // Any fence closes an open shell block, but only a line that is exactly "```sh" opens one.
        // The closing fence of a block in another language therefore leaves inShell false.
        if (line.rfind("```", 0) == 0)
        {
            inShell = !inShell && line == "```sh";
            continue;
        }
        std::smatch match;
        if (!inShell || !std::regex_match(line, match, expect))
            continue;
        Example example;
        // The index starts at 0, while line numbers in a failure message start at 1.
        example.line = static_cast<int>(i + 1);
        std::istringstream statuses(match[1].str());
        std::string status;
        // "# expect 404|409" gives the statuses 404 and 409.
        while (std::getline(statuses, status, '|'))
            example.statuses.push_back(std::stoi(status));
        // Advances the outer loop's index too, so command lines are not scanned again as fences or
        // expectations. The command ends after the first line without a trailing backslash, or at
        // the end of the guide.
        while (++i < lines.size())
        {
            example.command += lines[i] + "\n";
            if (lines[i].empty() || lines[i].back() != '\\')
                break;
        }
        examples.push_back(example);
    }
    return examples;
}

// Makes the text one literal word for the shell. A quote inside closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'.
std::string Quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs the example with bash; the answer's body goes to bodyPath, its status is returned (0: none).
int RunExample(const Example& example, int port, const std::string& token, const std::string& stateDir,
               const std::string& bodyPath)
{
    // The guide's examples use port 8080, while the host under test has a port of its own.
    std::string command = std::regex_replace(example.command, std::regex("127\\.0\\.0\\.1:8080"),
                                             "127.0.0.1:" + std::to_string(port));
    // The options added below must land on the command's last line; after a newline the shell
    // would run them as a separate command.
    while (!command.empty() && command.back() == '\n')
        command.pop_back();
    const std::string script = stateDir + "/example.sh";
    // The temporary stream closes at the end of this statement, so the script is fully written
    // before bash reads it. TOKEN and DEMO are the variables an example can use, and set -eu makes
    // any other unset variable an error.
    std::ofstream(script) << "set -eu\nTOKEN=" << Quoted(token) << "\nDEMO=" << Quoted(stateDir) << "\n"
                          << command << " -o " << Quoted(bodyPath) << " -w '%{http_code}'\n";
    std::string output;
    if (FILE* pipe = popen(("bash " + Quoted(script) + " 2>&1").c_str(), "r"))
    {
        char buffer[4096];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        pclose(pipe);
    }
    // Standard error is merged into the output, so an error message ahead of the status code makes
    // this 0, which no three-digit expectation such as 200 matches.
    return std::atoi(output.c_str());
}

// Runs the examples in guide order against one host and one state folder, so what an example
// creates or deletes is seen by those after it. Order in the guide matters for that reason.
TEST(ApiGuide, EveryExampleAnswersTheStatusWrittenBesideIt)
{
    const std::vector<Example> examples = GuideExamples(ReadFile(kGuidePath));
    ASSERT_GE(examples.size(), 38u) << "one example per route at least";

    // A fresh demo state of the test's own: the guide's deletions act only on it.
    const std::string stateDir = TestSupport::MakeTempDir();
    // The state is filled by a separate run that must finish before the host starts on the same
    // folder.
    const std::string seed = std::string(ADDON_HOST_PATH) + " --state-dir " + Quoted(stateDir) + " --init-only";
    ASSERT_EQ(std::system(seed.c_str()), 0);
    TestSupport::HostProcess host({}, stateDir, true);
    // One token carries the scopes for the whole run, so an example that needs another scope must
    // have it added here.
    const std::string token = TestSupport::MintTokenWithTool(
        stateDir, "--uid demo --scope generic:readonly --scope generic:readwrite --scope archive-browser:readonly "
                  "--scope vault_manager:admin --ttl 3600");
    ASSERT_FALSE(token.empty());

    const std::string bodyPath = stateDir + "/answer.json";
    for (const Example& example : examples)
    {
        // Removes the previous answer, so that an example that writes no body does not show an
        // older one in its failure message.
        std::remove(bodyPath.c_str());
        const int status = RunExample(example, host.Port(), token, stateDir, bodyPath);
        const bool expected =
            std::find(example.statuses.begin(), example.statuses.end(), status) != example.statuses.end();
        EXPECT_TRUE(expected) << "docs/api.md:" << example.line << " answered " << status << "\n"
                              << example.command << ReadFile(bodyPath);
    }
}

} // namespace

/*
 * Uses nm on the built add-on library and the host runtime to check which symbols cross between
 * them. RunNm reads the dynamic symbols, Names reduces the output to a set of names, and the tests
 * compare what the add-on leaves undefined with what the host runtime defines.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "support/host_process.h"

namespace
{

// What the command writes, standard error included.
std::string RunCommand(const std::string& arguments)
{
    return TestSupport::RunCommand(arguments + " 2>&1").output;
}

// The dynamic symbols of a library: "U name" or "T name" lines of nm -D.
std::string RunNm(const std::string& arguments)
{
    return RunCommand("nm -D " + arguments);
}

std::set<std::string> Names(const std::string& nmOutput)
{
    std::set<std::string> names;
    std::istringstream lines(nmOutput);
    std::string line;
    while (std::getline(lines, line))
    {
        // The name is the last field, with or without an address and type before it. In a line
        // without a space rfind gives npos, and npos + 1 wraps to 0, so the whole line is taken.
        const size_t space = line.rfind(' ');
        names.insert(line.substr(space + 1));
    }
    return names;
}

TEST(LibraryBoundary, AddonExportsOnlyLoadAddons)
{
    const auto defined = Names(RunNm(std::string("--defined-only ") + ADDON_LIBRARY_PATH));
    EXPECT_EQ(defined, (std::set<std::string>{"LoadAddons"}));
}

TEST(LibraryBoundary, LoadingBuildsTheToolkitsStaticObjects)
{
    // The object toolkit's pattern table and empty traits holder come with load-time initialisers.
    const std::string symbols = RunCommand(std::string("nm ") + ADDON_LIBRARY_PATH);
    // These initialisers are local symbols, which nm -D does not list, hence the plain nm. The
    // space before and the newline after the name make the whole name match, not a part of a
    // longer one.
    EXPECT_NE(symbols.find(" _GLOBAL__sub_I_unit_match.cpp\n"), std::string::npos);
    EXPECT_NE(symbols.find(" _GLOBAL__sub_I_traits_holder.cpp\n"), std::string::npos);
}

TEST(LibraryBoundary, ErrorIdentityComesFromTheHostRuntime)
{
    // The mangled names of the typeinfo and the vtable of Common::Error. When the add-on imports
    // both, the two sides share one definition of the class.
    const std::set<std::string> identity = {"_ZTIN6Common5ErrorE", "_ZTVN6Common5ErrorE"};
    const auto addonUndefined = Names(RunNm(std::string("--undefined-only ") + ADDON_LIBRARY_PATH));
    const auto hostDefined = Names(RunNm(std::string("--defined-only ") + HOST_RUNTIME_PATH));
    for (const auto& symbol : identity)
    {
        EXPECT_TRUE(addonUndefined.count(symbol)) << symbol << " should be imported by the add-on";
        EXPECT_TRUE(hostDefined.count(symbol)) << symbol << " should be defined by the host runtime";
    }
}

TEST(LibraryBoundary, AddonImportsFromTheHostRuntimeOnlyItsOwnSymbols)
{
    const auto addonUndefined = Names(RunNm(std::string("--undefined-only ") + ADDON_LIBRARY_PATH));
    const auto hostDefined = Names(RunNm(std::string("--defined-only ") + HOST_RUNTIME_PATH));
    for (const auto& symbol : addonUndefined)
    {
        // Imports that the host runtime does not define come from elsewhere and do not matter
        // here.
        if (!hostDefined.count(symbol))
            continue;
        // "N6Common5ErrorE" occurs in _ZTIN6Common5ErrorE but not in
        // _ZN6Common5Error18DummyVirtualMethodEv, where a digit follows Error instead of E, so
        // that method needs its own line.
        const bool hostOwn = symbol.rfind("Logging_", 0) == 0 || symbol == "ulo_text_bundle_get_text" ||
                             symbol.find("ResourceApi") != std::string::npos ||
                             symbol.find("N6Common5ErrorE") != std::string::npos ||
                             // a class derived from the error fills its vtable with the host's method
                             symbol == "_ZN6Common5Error18DummyVirtualMethodEv" ||
                             symbol.find("N4Core8Sessions13SessionObject") != std::string::npos;
        EXPECT_TRUE(hostOwn) << symbol << " is taken from the host runtime but is not the host's";
    }
}

} // namespace

/*
 * Checks how localised texts are found by number in a binary bundle, how the bundle is replaced
 * while running, and how a tab-separated texts file becomes one. The lookup tests install a bundle
 * through StandIn and read it through Resources::GetText, and the fixture reinstalls the default
 * texts afterwards. ParseTexts is tested directly, and the last tests start the host program with
 * a texts file to see it accepted or refused.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/common/resources.h"
#include "stand_in/text_bundle.h"
#include "support/host_process.h"

// These tests replace the host's current bundle, so they live in a test program of their own; each
// puts the shipped texts back when it ends.

namespace
{

class TextBundleTest : public testing::Test
{
protected:
    void TearDown() override { StandIn::InstallTextBundle(StandIn::BuildTextBundle(StandIn::DefaultTexts())); }
};

// Turns a null result into a visible text, because constructing a string from a null pointer is
// undefined.
std::u16string Text(uint32_t number)
{
    const char16_t* text = Resources::GetText(number);
    return text ? text : u"(null)";
}

TEST_F(TextBundleTest, ShippedBundleIsServedFromTheFirstLookup)
{
    // Set to a known value first, to show that the lookup leaves errno as it was.
    errno = ENOENT;
    EXPECT_EQ(u"The value is not set.", Text(4768));
    EXPECT_EQ(ENOENT, errno);
    EXPECT_EQ(StandIn::DefaultTexts().at(4768), Text(4768));
}

TEST_F(TextBundleTest, LooksTextsUpThroughTheirSlots)
{
    // Slot 3332 at byte 13328 holds the distance 100: the text starts at byte 13428.
    std::vector<uint8_t> bundle(13428 + 2 * 6, 0);
    // The bundle begins with its total size, here 13428 + 12 = 13440, followed by the stamp. Slots
    // are four bytes wide, so number 3332 lies at 3332 * 4 = 13328.
    const uint32_t words[] = {static_cast<uint32_t>(bundle.size()), 11995};
    std::memcpy(bundle.data(), words, sizeof words);
    const uint32_t distance = 100;
    std::memcpy(bundle.data() + 13328, &distance, sizeof distance);
    std::memcpy(bundle.data() + 13428, u"slot!", 2 * 6);
    // Moving a vector hands over its buffer, so this address still identifies the bytes after the
    // install. The test can thus demand a pointer into the bundle itself and not into a copy.
    const uint8_t* start = bundle.data();

    StandIn::InstallTextBundle(std::move(bundle));
    EXPECT_EQ(reinterpret_cast<const char16_t*>(start + 13428), Resources::GetText(3332));
    EXPECT_EQ(u"slot!", Text(3332));
}

TEST_F(TextBundleTest, ReplacedBundleServesNewTextsAndOldOnesStayValid)
{
    StandIn::InstallTextBundle(StandIn::BuildTextBundle({{7, u"first"}, {9, u"\u00E9t\u00E9"}}));
    // Kept across the next install: its characters must stay readable although it no longer
    // belongs to the current bundle.
    const char16_t* old = Resources::GetText(7);
    EXPECT_EQ(u"first", Text(7));
    EXPECT_EQ(u"\u00E9t\u00E9", Text(9));
    EXPECT_TRUE(Resources::IsInCurrentBundle(old));

    StandIn::InstallTextBundle(StandIn::BuildTextBundle({{7, u"second"}}));
    EXPECT_EQ(u"second", Text(7));
    EXPECT_EQ(u"", Text(9)) << "a number without a text has the empty text";
    EXPECT_EQ(std::u16string(u"first"), old);
    EXPECT_FALSE(Resources::IsInCurrentBundle(old));
}

TEST(TextBundleDeathTest, ForeignStampAbortsAtTheLanguageEvent)
{
    // The lookup has to come first, as it is what subscribes to the language event that the
    // install then raises. The death test runs both in a child, so the abort does not end this
    // program.
    const auto foreign = [] {
        Resources::GetText(4768); // subscribed and accepted
        StandIn::InstallTextBundle(StandIn::BuildTextBundle({{7, u"foreign"}}, 11996));
    };
    EXPECT_EXIT(foreign(), testing::KilledBySignal(SIGABRT), "");
}

TEST(TextFiles, ParseNumbersEscapesAndComments)
{
    // The doubled backslashes reach the parser as the escapes \t, \n and \\. The carriage return
    // is dropped, a number with nothing after its tab has an empty text, and the lines need not be
    // in order.
    const auto texts = StandIn::ParseTexts("# comment\n\n12\tTab\\there\\nand \\\\ line\r\n65535\t\xC3\xA9t\xC3\xA9\n13\t\n");
    const std::map<uint32_t, std::u16string> expected = {
        {12, u"Tab\there\nand \\ line"}, {13, u""}, {65535, u"\u00E9t\u00E9"}};
    EXPECT_EQ(expected, texts);
}

TEST(TextFiles, RefuseLinesThatAreNotNumberTabText)
{
    for (const char* content : {"no tab here\n", "x12\ttext\n", "-3\ttext\n", "1\tthe size word\n",
                                "65536\ttoo high\n", "\ttext\n", "12 \ttext\n"})
    {
        try
        {
            StandIn::ParseTexts(std::string("# ok\n") + content);
            ADD_FAILURE() << "accepted: " << content;
        }
        catch (const std::invalid_argument& failure)
        {
            EXPECT_NE(nullptr, std::strstr(failure.what(), "line 2:")) << failure.what();
        }
    }
}

// A texts file in a directory of its own, removed at the end of the test.
class TextsFile
{
public:
    // path_ is built from dir_, so dir_ must stay declared first: members are initialised in
    // declaration order.
    explicit TextsFile(const std::string& content) : dir_(TestSupport::MakeTempDir()), path_(dir_ + "/texts.tsv")
    {
        // The temporary stream is closed at the end of this statement, so the content is on disk
        // before a host opens it.
        std::ofstream(path_) << content;
    }
    ~TextsFile() { std::filesystem::remove_all(dir_); }
    const std::string& Path() const { return path_; }

private:
    std::string dir_;
    std::string path_;
};

TEST(AddonHostTexts, StartsWithATextsFile)
{
    const TextsFile texts("4768\tNot set here.\n");
    TestSupport::HostProcess host({"--texts", texts.Path()});
    EXPECT_GT(host.Port(), 0);
}

TEST(AddonHostTexts, RefusesAnUnreadableOrMalformedFile)
{
    const TextsFile malformed("4768 without a tab\n");
    // Placed beside the texts file, so the recursive removal in ~TextsFile covers it too.
    const std::string stateDir = std::filesystem::path(malformed.Path()).parent_path() / "state";
    for (const std::string& path : {malformed.Path(), malformed.Path() + ".missing"})
    {
        // The quotes keep paths with spaces whole, and 2>&1 brings the error output into the pipe.
        const std::string command = std::string("'") + ADDON_HOST_PATH + "' --addon '" + ADDON_LIBRARY_PATH +
                                    "' --port 0 --state-dir '" + stateDir + "' --texts '" + path + "' 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(nullptr, pipe);
        std::string output;
        char buffer[512];
        // Reads to the end before pclose, so the host can't block on a full pipe while it is being
        // waited for.
        while (std::fgets(buffer, sizeof buffer, pipe))
            output += buffer;
        // pclose returns a wait status, not the exit code, so WIFEXITED must hold before
        // WEXITSTATUS means anything.
        const int status = pclose(pipe);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << output;
        EXPECT_NE(std::string::npos, output.find("addon-host: ")) << output;
        EXPECT_NE(std::string::npos, output.find(path)) << output;
    }
}

} // namespace

/*
 * Pins how a chain of error records becomes an HTTP status and a JSON error document. MakeChain
 * builds chains from bare codes for the table tests, while the golden tests compare whole
 * documents byte for byte, so a new field or a changed order of members breaks them. The last test
 * holds the direct text output against the document built as JSON and then written, so both paths
 * have to change together.
 */
#include <gtest/gtest.h>

#include <vector>

#include "enterprise/rest_api/common/http_format.h"
#include "enterprise/rest_api/common/json_writer.h"
#include "support/property_error.h"

namespace
{

// Shows up in the golden documents as "0x2a, rest/list:7, List": id, file with line, then
// function.
constexpr Common::LineTag kTag{0x2a, "rest/list", "List", 7};

// A chain of plain records, head first.
Common::Error MakeChain(const std::vector<uint32_t>& codes)
{
    Common::Error chain;
    // Built from the last code to the first, because SetCause needs the finished tail: {A, B}
    // first makes B, then A with B as its cause. An empty list gives an empty error.
    for (auto code = codes.rbegin(); code != codes.rend(); ++code)
    {
        Common::Error record = Common::Error::Create(*code, kTag);
        record.SetCause(chain);
        chain = record;
    }
    return chain;
}

TEST(ErrorStatus, FirstMatchingRuleOverTheWholeChain)
{
    struct Case
    {
        std::vector<uint32_t> chain;
        int status;
    };
    // The rules are tried in a fixed order over all records, so the position of a record does not
    // decide. {0x40014, 0x40011} and its reverse both give 404, because the rule for 0x40011 comes
    // before the one for 0x40014. Code 0x4000A depends on its company: 400 alone or with 0xFFF1,
    // but 500 together with 0x40002 or 0x2900003.
    const Case cases[] = {
        {{}, 500},
        {{0x2900002}, 400},
        {{0x2900001}, 400},
        {{0x2900006}, 501},
        {{0x290000B}, 404},
        {{0x40011}, 404},
        {{0x40030}, 404},
        {{0x40014}, 400},
        {{0x4002F}, 400},
        {{0x4001F4}, 400},
        {{0xA10016}, 400},
        {{0x10459}, 400},
        {{0x4000A}, 400},
        {{0x4000A, 0x40002}, 500},
        {{0x4000A, 0xFFF1}, 400},
        {{0xFFF0}, 400},
        {{0x290000D}, 409},
        {{0x2900010}, 403},
        {{0x9a0002}, 500},
        {{0x2900003}, 500},
        {{0x290000F}, 500},
        {{0x2330001}, 500},
        // order of the rules, wherever the records stand
        {{0x40014, 0x40011}, 404},
        {{0x40011, 0x40014}, 404},
        {{0x2900003, 0x40014}, 400},
        {{0x25E0019, 0x40011}, 404},
        {{0x2900006, 0x9a0002, 0x2900002}, 400},
        {{0x2900010, 0x290000D}, 409},
        {{0x2900003, 0x4000A}, 500},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RestApi::ErrorToHttpStatus(MakeChain(c.chain)), c.status) << testing::PrintToString(c.chain);
}

TEST(ErrorDocument, DomainReasonAndSerCode)
{
    struct Case
    {
        std::vector<uint32_t> chain;
        const char* domain;
        const char* reason;
        const char* serCode;
    };
    // The domain follows the head record, while the reason can come from a cause: {0x2900003,
    // 0xA10016} has an unknown domain but still says passwordRequired. A cause can also win over a
    // head that has a reason of its own, as 0x4002F does over 0x40011. The serCode joins all
    // codes, head first, each as eight hex digits.
    const Case cases[] = {
        {{0x40011, 0x4002F}, "FileIO", "passwordRequired", "0x00040011+0x0004002f"},
        {{0x4000A, 0x40002}, "FileIO", "EndOfTheFileHasBeenReached", "0x0004000a+0x00040002"},
        {{0x40030}, "FileIO", "UnknownCode", "0x00040030"},
        {{0x2330001, 0x2900003}, "EnterpriseYorvRestore", "UnknownCode", "0x02330001+0x02900003"},
        {{0x2900003, 0x25E0019, 0x40013}, "UnknownDomain", "FileFolderAlreadyExists",
         "0x02900003+0x025e0019+0x00040013"},
        {{0x2900003, 0xA10016}, "UnknownDomain", "passwordRequired", "0x02900003+0x00a10016"},
    };
    for (const Case& c : cases)
    {
        const Json::Value document = RestApi::ErrorToJson(MakeChain(c.chain));
        EXPECT_EQ(document["domain"].asString(), c.domain) << c.serCode;
        EXPECT_EQ(document["reason"].asString(), c.reason) << c.serCode;
        EXPECT_EQ(document["serCode"].asString(), c.serCode);
        // Without a message the member is left out, not written as an empty string.
        EXPECT_FALSE(document.isMember("message")) << "records without message";
    }
}

TEST(ErrorDocument, EmptyErrorIsNull)
{
    EXPECT_TRUE(RestApi::ErrorToJson(Common::Error()).isNull());
    // A single record with code 0 gives null as well, just like an error without records.
    EXPECT_TRUE(RestApi::ErrorChainToJson(Common::Error::Create(0, kTag)).isNull());
}

TEST(ErrorDocument, GoldenMessageWithAccessDeniedCause)
{
    // The code splits into module and number at bit 16: 0x2900003 gives module 0x290, which is
    // 656, and code 3; the cause 0x40014 gives module 4 and code 20. The head alone would map to
    // 500, so the 400 and the reason accessDenied both come from the cause.
    Common::Error error = Common::Error::CreateWithMessage(0x2900003, "Listing failed", kTag);
    // A tag with id 0 and null names is written as "0x0" alone, with no file, line or function.
    error.SetCause(Common::Error::Create(0x40014, Common::LineTag{0, nullptr, nullptr, 0}));

    EXPECT_EQ(RestApi::ErrorToHttpStatus(error), 400);
    EXPECT_EQ(RestApi::WriteJson(RestApi::ErrorToJson(error)),
              "{\"context\":{\"$module\":\"korvel_lxa64_43043\"},\"domain\":\"UnknownDomain\","
              "\"message\":\"Listing failed\","
              "\"origin\":{\"code\":3,\"fields\":{\"$module\":\"korvel_lxa64_43043\"},"
              "\"linetag\":\"0x2a, rest/list:7, List\",\"module\":656,"
              "\"suberror\":{\"code\":20,\"fields\":{\"$module\":\"korvel_lxa64_43043\"},\"linetag\":\"0x0\","
              "\"module\":4,\"suberror\":null,\"text\":\"\"},\"text\":\"Listing failed\"},"
              "\"reason\":\"accessDenied\",\"serCode\":\"0x02900003+0x00040014\"}\n");
}

TEST(ErrorDocument, GoldenSystemErrorHead)
{
    Common::Error error;
    // Starting from an empty error, this adds a record whose code 0xfff1 has module 0 and number
    // 65521. The errno 2 is not part of the serCode; it appears in the context as "0x2".
    Common::AddPosixError(error, 2);
    char tag[128];
    // The id is computed here and not written out as a number. The path, function and line must
    // equal those AddPosixError records, so moving that line in its source means changing 346 here
    // and in the format below.
    const Common::LineTag posixTag = Common::MakeLineTag("core/common/error", "AddPosixError", 346);
    // At most 56 characters, with 16 hex digits for the id, so the buffer of 128 does not cut the
    // text.
    std::snprintf(tag, sizeof tag, "0x%llx, core/common/error:346, AddPosixError",
                  static_cast<unsigned long long>(posixTag.id));

    EXPECT_EQ(RestApi::ErrorToHttpStatus(error), 400);
    EXPECT_EQ(RestApi::WriteJson(RestApi::ErrorToJson(error)),
              std::string("{\"context\":{\"$module\":\"korvel_lxa64_43043\",\"code\":\"0x2\"},"
                          "\"domain\":\"UnknownDomain\",\"message\":\"No such file or directory\","
                          "\"origin\":{\"code\":65521,\"fields\":{\"$module\":\"korvel_lxa64_43043\",\"code\":\"\"},"
                          "\"linetag\":\"") +
                  tag +
                  "\",\"module\":0,\"suberror\":null,\"text\":\"No such file or directory\"},"
                  "\"reason\":\"UnknownCode\",\"serCode\":\"0x0000fff1\"}\n");
}

TEST(ErrorDocument, GoldenWideMessageInUtf8)
{
    // The wide message has to arrive as UTF-8, each U+00E9 as the bytes C3 A9, both in the message
    // and in the origin's text.
    const Common::Error error =
        Common::Error::CreateWithWideMessage(0x40011, u"Dossier \u00e9t\u00e9 introuvable", kTag);
    EXPECT_EQ(RestApi::WriteJson(RestApi::ErrorToJson(error)),
              "{\"context\":{\"$module\":\"korvel_lxa64_43043\"},\"domain\":\"FileIO\","
              "\"message\":\"Dossier \xc3\xa9t\xc3\xa9 introuvable\","
              "\"origin\":{\"code\":17,\"fields\":{\"$module\":\"korvel_lxa64_43043\"},"
              "\"linetag\":\"0x2a, rest/list:7, List\",\"module\":4,\"suberror\":null,"
              "\"text\":\"Dossier \xc3\xa9t\xc3\xa9 introuvable\"},"
              "\"reason\":\"SpecifiedFileDoesNotExist\",\"serCode\":\"0x00040011\"}\n");
}

// The document written as text is the writer's text of the document built as JSON, for every kind of
// record, property list and message.
TEST(ErrorDocument, TextEqualsTheWrittenDocument)
{
    // Starts with the two errors whose document is null, then a single record and a chain of
    // three.
    std::vector<Common::Error> errors = {Common::Error(), Common::Error::Create(0, kTag), MakeChain({0x40011}),
                                         MakeChain({0x2900003, 0x40014, 0x4002F})};
    Common::Error posix;
    Common::AddPosixError(posix, 13);
    errors.push_back(posix);
    // Holds an invalid UTF-8 byte, quotes and a control character, so that both paths have to
    // quote the message alike.
    errors.push_back(Common::Error::CreateWithMessage(0x40011, "bad \xff byte, \"quote\" and \x01", kTag));
    // U+1F600 takes two char16_t units, so the conversion must join a surrogate pair.
    errors.push_back(Common::Error::CreateWithWideMessage(0x2330001, u"caf\u00e9 \U0001F600", kTag));
    // The lists include an empty one, a lone separator, repeated names and names out of
    // alphabetical order. Each resulting error is compared alone and as the cause of another
    // record.
    for (const char* names : {"", ",", "field,none,uri,blank,status,delta,other", "uri,,uri,status",
                              "status,field,status", "z,a,$module"})
    {
        Common::Error error = TestSupport::MakePropertyError(0x40014, kTag, names);
        errors.push_back(error);
        Common::Error head = Common::Error::CreateWithMessage(0x2900003, "wrapped", kTag);
        head.SetCause(error);
        errors.push_back(head);
    }
    Common::Error zeroCause = Common::Error::CreateWithMessage(0x40011, "x", kTag);
    // A cause with code 0 below a real record, where the head must still give a document.
    zeroCause.SetCause(Common::Error::Create(0, kTag));
    errors.push_back(zeroCause);
    for (const Common::Error& error : errors)
    {
        const std::string expected = RestApi::WriteJson(RestApi::ErrorToJson(error));
        std::string text;
        RestApi::AppendErrorDocument(text, error);
        // WriteJson ends its text with a newline and AppendErrorDocument does not, so it is added
        // before comparing.
        EXPECT_EQ(text + "\n", expected);
    }
}

} // namespace

/*
 * Checks how bodies made of memory blocks hand out their bytes, and how requests and responses own
 * a body. The helpers turn text into a block and bytes back into text, so a pointer from Data can
 * be compared by address as well as by content. ExpectBodyReplacement runs one sequence of SetBody
 * calls on different kinds of message, and needs a message whose body is still empty.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ext/include/http/utility/request.h"
#include "ext/include/http/utility/response.h"

namespace
{

Http::Block MakeBlock(const std::string& text)
{
    Http::Block block;
    // One byte more than the text is allocated, but length and capacity stay at text.size(): "abc"
    // takes 4 bytes and announces 3. The spare byte is not set, so nothing may read it. The array
    // deleter has to match new[].
    block.data = std::shared_ptr<uint8_t>(new uint8_t[text.size() + 1], std::default_delete<uint8_t[]>());
    std::memcpy(block.data.get(), text.c_str(), text.size());
    block.length = block.capacity = text.size();
    return block;
}

std::string Bytes(const uint8_t* data, std::size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

TEST(BlockChainBody, DataGivesTheFirstBlockWhenItIsLongEnoughElseOneJoinedCopy)
{
    const Http::Block first = MakeBlock("abc");
    const Http::Block second = MakeBlock("defg");
    Http::BlockChainBody body(Http::BlockList{first, second});
    ASSERT_EQ(7u, body.Size());

    struct Case
    {
        std::size_t minimum;
        bool firstBlock;
    };
    // The first block holds 3 bytes, so minimums 0, 1 and 3 get its own pointer, while 4 needs the
    // joined copy of 3 + 4 = 7 bytes. A minimum of 100 still yields just those 7, so callers must
    // go by Size.
    const Case cases[] = {{0, true}, {1, true}, {3, true}, {4, false}, {7, false}, {100, false}};
    const uint8_t* joined = nullptr;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.minimum);
        const uint8_t* data = body.Data(c.minimum);
        if (c.firstBlock)
        {
            EXPECT_EQ(first.data.get(), data);
            continue;
        }
        EXPECT_EQ("abcdefg", Bytes(data, 7));
        if (!joined)
            joined = data;
        EXPECT_EQ(joined, data) << "the joined copy is made once";
    }
}

TEST(BlockChainBody, SingleBlockAndEmptyBodies)
{
    Http::StringBody text("hello");
    EXPECT_EQ(5u, text.Size());
    EXPECT_EQ("hello", Bytes(text.Data(1000), 5));
    EXPECT_EQ(text.Data(0), text.Data(1000)) << "one block is never copied";

    Http::StringBody emptyText("");
    EXPECT_EQ(0u, emptyText.Size());

    Http::BlockChainBody none;
    EXPECT_EQ(0u, none.Size());
    EXPECT_EQ(nullptr, none.Data(0));
    EXPECT_EQ(nullptr, none.Data(10));
}

TEST(BlockChainBody, StringBodyCopiesTheText)
{
    std::string text = "payload";
    Http::StringBody body(text);
    text[0] = 'X';
    EXPECT_EQ("payload", Bytes(body.Data(7), 7));
}

template <typename Message> void ExpectBodyReplacement(Message& message)
{
    ASSERT_NE(nullptr, message.GetBody());
    EXPECT_EQ(0u, message.GetBody()->Size());

    message.SetBody(std::make_unique<Http::StringBody>("abc"));
    Http::Body* held = message.GetBody();
    EXPECT_EQ(3u, held->Size());

    // For this call two owners name the same object. If SetBody simply moved its argument in, the
    // old body would be deleted and the message left with a dangling pointer.
    message.SetBody(std::unique_ptr<Http::Body>(held)); // the very body it holds: kept, not freed
    ASSERT_EQ(held, message.GetBody());
    EXPECT_EQ(3u, message.GetBody()->Size());

    message.SetBody(nullptr);
    ASSERT_NE(nullptr, message.GetBody());
    EXPECT_EQ(0u, message.GetBody()->Size());
}

TEST(MessageBody, IsNeverNull)
{
    Http::SimpleRequest request;
    ExpectBodyReplacement(request);
    Http::SimpleResponse response(204);
    ExpectBodyReplacement(response);
    Http::SimpleResponse withNull(200, Http::StdMapHeaders(), nullptr);
    ExpectBodyReplacement(withNull);
}

TEST(SimpleResponse, FromAStatusAloneHasNoHeadersAndAnEmptyBody)
{
    Http::SimpleResponse response(404);
    EXPECT_EQ(404, response.GetStatus());
    class Counter : public Http::HeaderVisitor
    {
    public:
        void Visit(const std::string&, const std::string&) override { ++count; }
        int count = 0;
    } counter;
    response.GetHeaders().Visit(counter);
    EXPECT_EQ(0, counter.count);
    EXPECT_EQ(0u, response.GetBody()->Size());
}

} // namespace

#include "enterprise/rest_api/common/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

#include <json/writer.h>

namespace
{

// The length and the first bits of a multi-byte sequence, by its lead byte.
struct SequenceShape
{
    size_t trails;
    uint32_t bits;    // the code point bits of the lead byte
    uint32_t minimum; // the smallest code point that needs this length
};

bool ShapeOfLead(unsigned char lead, SequenceShape& shape)
{
    if (lead >= 0xC0 && lead <= 0xDF)
        shape = {1, lead & 0x1Fu, 0x80};
    else if (lead >= 0xE0 && lead <= 0xEF)
        shape = {2, lead & 0x0Fu, 0x800};
    else if (lead >= 0xF0 && lead <= 0xF7)
        shape = {3, lead & 0x07u, 0x10000};
    else
        return false;
    return true;
}

} // namespace

namespace Json
{

int validateUtf8Next(const char*& position, const char* end, uint32_t& codePoint)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(position);
    const size_t room = static_cast<size_t>(end - position);
    if (bytes[0] < 0x80)
    {
        codePoint = bytes[0];
        ++position;
        return kUtf8Valid;
    }
    SequenceShape shape;
    if (!ShapeOfLead(bytes[0], shape))
        return kUtf8BadLead;
    uint32_t value = shape.bits;
    for (size_t i = 1; i <= shape.trails; ++i)
    {
        if (i >= room)
            return kUtf8NoRoom;
        if ((bytes[i] & 0xC0) != 0x80)
            return kUtf8Incomplete;
        value = (value << 6) | (bytes[i] & 0x3Fu);
    }
    if ((value >= 0xD800 && value <= 0xDFFF) || value >= 0x110000)
        return kUtf8BadCodePoint;
    if (value < shape.minimum)
        return kUtf8Overlong;
    codePoint = value;
    position += shape.trails + 1;
    return kUtf8Valid;
}

} // namespace Json

namespace
{

// The two-character escape of a byte, or 0 when it has none.
char ShortEscape(unsigned char byte)
{
    switch (byte)
    {
    case '"': return '"';
    case '\\': return '\\';
    case 0x08: return 'b';
    case 0x0C: return 'f';
    case 0x0A: return 'n';
    case 0x0D: return 'r';
    case 0x09: return 't';
    default: return 0;
    }
}

// Where text goes: a std::string, or the compact writer's Sink (push_back, append of a length, size, and
// resize to roll back).
template <typename Out>
void AppendEscape(Out& out, unsigned char byte)
{
    if (const char letter = ShortEscape(byte))
    {
        out.push_back('\\');
        out.push_back(letter);
        return;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    const char escape[6] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
    out.append(escape, 6);
}

// What the quoting does with a byte: copy it, escape it, or (from 0x80) check the sequence it leads.
enum ByteClass : unsigned char
{
    kCopy,
    kEscape,
    kHigh,
};

struct ByteClasses
{
    constexpr ByteClasses() : of()
    {
        for (int byte = 0; byte < 256; ++byte)
            of[byte] = byte < 0x20 || byte == '"' || byte == '\\' ? kEscape : byte >= 0x80 ? kHigh : kCopy;
    }
    ByteClass of[256];
};

constexpr ByteClasses kByteClasses;

// True when one of the eight bytes is not copied as it is (a control, the quote, the backslash, or a
// byte of 0x80 and above); a false yes only sends the bytes through the byte loop.
bool WordNeedsLook(uint64_t word)
{
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHighs = 0x8080808080808080ull;
    const auto hasZero = [](uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    const uint64_t controls = (word - 0x20 * kOnes) & ~word & kHighs;
    return ((word & kHighs) | controls | hasZero(word ^ ('"' * kOnes)) | hasZero(word ^ ('\\' * kOnes))) != 0;
}

uint64_t WordAt(const char* p)
{
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// The first byte from p on that is not copied as it is, or end; the text starts at begin.
const char* SkipCopied(const char* begin, const char* p, const char* end)
{
    while (end - p >= 8)
    {
        if (WordNeedsLook(WordAt(p)))
            break;
        p += 8;
    }
    // The last eight bytes of the text, read again where they overlap what was looked at already.
    if (p != end && end - p < 8 && end - begin >= 8 && !WordNeedsLook(WordAt(end - 8)))
        return end;
    while (p != end && kByteClasses.of[static_cast<unsigned char>(*p)] == kCopy)
        ++p;
    return p;
}

template <typename Out>
void AppendRun(Out& out, const char* begin, const char* end)
{
    out.append(begin, static_cast<size_t>(end - begin));
}

// Escapes every byte of 0x80 and above, for text that is not valid UTF-8.
template <typename Out>
void AppendQuotedBytes(Out& out, const char* value, const char* end)
{
    const char* run = value;
    for (const char* p = value; p != end; ++p)
    {
        const auto byte = static_cast<unsigned char>(*p);
        if (kByteClasses.of[byte] == kCopy)
            continue;
        AppendRun(out, run, p);
        AppendEscape(out, byte);
        run = p + 1;
    }
    AppendRun(out, run, end);
}

// Appends the quoted form in one pass: runs of bytes that need no escape are copied in one piece and
// multi-byte sequences are checked as they pass; at the first invalid one the text is quoted again with
// its high bytes escaped.
template <typename Out>
void AppendQuoted(Out& out, const char* value, size_t length)
{
    const char* end = value + length;
    out.push_back('"');
    const size_t start = out.size();
    const char* run = value;
    const char* p = value;
    while ((p = SkipCopied(value, p, end)) != end)
    {
        const auto byte = static_cast<unsigned char>(*p);
        const ByteClass kind = kByteClasses.of[byte];
        if (kind == kHigh)
        {
            uint32_t codePoint = 0;
            if (Json::validateUtf8Next(p, end, codePoint) == Json::kUtf8Valid)
                continue;
            out.resize(start);
            AppendQuotedBytes(out, value, end);
            out.push_back('"');
            return;
        }
        AppendRun(out, run, p);
        AppendEscape(out, byte);
        run = ++p;
    }
    AppendRun(out, run, end);
    out.push_back('"');
}

template <typename Out>
void AppendQuotedString(Out& out, const Json::Value& value)
{
    const char* begin = nullptr;
    const char* end = nullptr;
    if (value.getString(&begin, &end))
        AppendQuoted(out, begin, static_cast<size_t>(end - begin));
    else
        out.append("\"\"", 2);
}

// The compact writer's output: bytes go straight into the string's storage, which grows by doubling;
// Finish cuts the string to what was written.
class Sink
{
public:
    explicit Sink(std::string& out) : out_(out), size_(out.size()) {}

    void push_back(char c)
    {
        if (size_ == out_.size())
            Grow(1);
        out_[size_++] = c;
    }
    void append(const char* text, size_t length)
    {
        if (out_.size() - size_ < length)
            Grow(length);
        char* to = &out_[size_];
        // Short pieces (most names and values) are copied without a call: two loads that may overlap.
        if (length >= 8 && length <= 16)
        {
            const uint64_t head = WordAt(text);
            const uint64_t tail = WordAt(text + length - 8);
            std::memcpy(to, &head, 8);
            std::memcpy(to + length - 8, &tail, 8);
        }
        else if (length >= 4 && length < 8)
        {
            uint32_t head;
            uint32_t tail;
            std::memcpy(&head, text, 4);
            std::memcpy(&tail, text + length - 4, 4);
            std::memcpy(to, &head, 4);
            std::memcpy(to + length - 4, &tail, 4);
        }
        else if (length < 4)
        {
            for (size_t i = 0; i < length; ++i)
                to[i] = text[i];
        }
        else
        {
            std::memcpy(to, text, length);
        }
        size_ += length;
    }
    template <size_t N>
    void Literal(const char (&text)[N])
    {
        append(text, N - 1);
    }
    size_t size() const { return size_; }
    void resize(size_t size) { size_ = size; } // only back to an earlier size
    void Finish() { out_.resize(size_); }

private:
    void Grow(size_t more) { out_.resize(std::max<size_t>({2 * out_.size(), size_ + more, 256})); }

    std::string& out_;
    size_t size_;
};

// Text of a value that is neither array nor object, as the JSON library prints it.
std::string ScalarText(const Json::Value& value)
{
    switch (value.type())
    {
    case Json::intValue: return Json::valueToString(value.asLargestInt());
    case Json::uintValue: return Json::valueToString(value.asLargestUInt());
    case Json::realValue: return Json::valueToString(value.asDouble());
    case Json::booleanValue: return Json::valueToString(value.asBool());
    default: return "null";
    }
}

// Decimal digits of an integer, as the JSON library prints it.
template <typename Integer>
void AppendInteger(Sink& out, Integer value)
{
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, static_cast<size_t>(written.ptr - digits));
}

class CompactWriter
{
public:
    explicit CompactWriter(Sink& out) : out_(out) {}

    void Write(const Json::Value& value)
    {
        switch (value.type())
        {
        case Json::stringValue: AppendQuotedString(out_, value); break;
        case Json::arrayValue: WriteArray(value); break;
        case Json::objectValue: WriteObject(value); break;
        case Json::intValue: AppendInteger(out_, value.asLargestInt()); break;
        case Json::uintValue: AppendInteger(out_, value.asLargestUInt()); break;
        case Json::booleanValue:
            if (value.asBool())
                out_.Literal("true");
            else
                out_.Literal("false");
            break;
        default:
        {
            const std::string text = ScalarText(value);
            out_.append(text.data(), text.size());
            break;
        }
        }
    }

private:
    void WriteArray(const Json::Value& value)
    {
        // An index the array has no element for is written as null, as indexing would read it.
        out_.push_back('[');
        Json::ArrayIndex next = 0;
        for (auto it = value.begin(), end = value.end(); it != end; ++it)
        {
            for (; next < it.index(); ++next)
            {
                if (next > 0)
                    out_.push_back(',');
                out_.Literal("null");
            }
            if (next > 0)
                out_.push_back(',');
            ++next;
            Write(*it);
        }
        out_.push_back(']');
    }

    // Members come out of the value's map in byte order of their names.
    void WriteObject(const Json::Value& value)
    {
        out_.push_back('{');
        bool first = true;
        for (auto it = value.begin(), end = value.end(); it != end; ++it)
        {
            if (!first)
                out_.push_back(',');
            first = false;
            const char* nameEnd = nullptr;
            const char* name = it.memberName(&nameEnd);
            AppendQuoted(out_, name, static_cast<size_t>(nameEnd - name));
            out_.push_back(':');
            Write(*it);
        }
        out_.push_back('}');
    }

    Sink& out_;
};

std::string QuotedName(const Json::Value::const_iterator& it)
{
    const char* nameEnd = nullptr;
    const char* name = it.memberName(&nameEnd);
    std::string quoted;
    AppendQuoted(quoted, name, static_cast<size_t>(nameEnd - name));
    return quoted;
}

// Short arrays of scalars go on one line ("[ 1, 2 ]") when they fit the right margin.
class StyledWriter
{
public:
    std::string Write(const Json::Value& root)
    {
        WriteValue(root);
        document_.push_back('\n');
        return std::move(document_);
    }

private:
    static constexpr size_t kRightMargin = 74;
    static constexpr size_t kIndentSize = 3;

    void WriteValue(const Json::Value& value)
    {
        switch (value.type())
        {
        case Json::stringValue:
        {
            std::string quoted;
            AppendQuotedString(quoted, value);
            PushValue(quoted);
            break;
        }
        case Json::arrayValue: WriteArray(value); break;
        case Json::objectValue: WriteObject(value); break;
        default: PushValue(ScalarText(value)); break;
        }
    }

    void WriteObject(const Json::Value& value)
    {
        if (value.empty())
        {
            PushValue("{}");
            return;
        }
        WriteWithIndent("{");
        Indent();
        for (auto it = value.begin(); it != value.end(); ++it)
        {
            if (it != value.begin())
                document_.push_back(',');
            WriteWithIndent(QuotedName(it));
            document_ += " : ";
            WriteValue(*it);
        }
        Unindent();
        WriteWithIndent("}");
    }

    void WriteArray(const Json::Value& value)
    {
        const Json::ArrayIndex size = value.size();
        if (size == 0)
        {
            PushValue("[]");
            return;
        }
        if (!IsMultilineArray(value))
        {
            document_ += "[ ";
            for (Json::ArrayIndex i = 0; i < size; ++i)
            {
                if (i > 0)
                    document_ += ", ";
                document_ += childValues_[i];
            }
            document_ += " ]";
            return;
        }
        WriteWithIndent("[");
        Indent();
        const bool hasChildValues = !childValues_.empty();
        for (Json::ArrayIndex i = 0; i < size; ++i)
        {
            if (i > 0)
                document_.push_back(',');
            if (hasChildValues)
            {
                WriteWithIndent(childValues_[i]);
            }
            else
            {
                WriteIndent();
                WriteValue(value[i]);
            }
        }
        Unindent();
        WriteWithIndent("]");
    }

    // Fills childValues_ with the one-line texts of the items when none of them is a non-empty container.
    bool IsMultilineArray(const Json::Value& value)
    {
        const Json::ArrayIndex size = value.size();
        bool multiline = size * 3 >= kRightMargin;
        childValues_.clear();
        for (Json::ArrayIndex i = 0; i < size && !multiline; ++i)
        {
            const Json::Value& child = value[i];
            multiline = (child.isArray() || child.isObject()) && !child.empty();
        }
        if (multiline)
            return true;
        childValues_.reserve(size);
        addChildValues_ = true;
        size_t lineLength = 4 + (size - 1) * 2; // "[ " + ", " between items + " ]"
        for (Json::ArrayIndex i = 0; i < size; ++i)
        {
            WriteValue(value[i]);
            lineLength += childValues_[i].length();
        }
        addChildValues_ = false;
        return lineLength >= kRightMargin;
    }

    void PushValue(const std::string& text)
    {
        if (addChildValues_)
            childValues_.push_back(text);
        else
            document_ += text;
    }

    void WriteIndent()
    {
        if (!document_.empty())
        {
            const char last = document_.back();
            if (last == ' ')
                return; // already indented
            if (last != '\n')
                document_.push_back('\n');
        }
        document_ += indentString_;
    }

    void WriteWithIndent(const std::string& text)
    {
        WriteIndent();
        document_ += text;
    }

    void Indent() { indentString_.append(kIndentSize, ' '); }
    void Unindent() { indentString_.resize(indentString_.size() - kIndentSize); }

    std::string document_;
    std::string indentString_;
    std::vector<std::string> childValues_;
    bool addChildValues_ = false;
};

} // namespace

namespace Json
{

std::string valueToQuotedString(const char* value, size_t length)
{
    std::string out;
    out.reserve(2 * length + 3);
    AppendQuoted(out, value, length);
    return out;
}

} // namespace Json

namespace RestApi
{

void AppendQuotedJson(std::string& out, const char* value, size_t length)
{
    AppendQuoted(out, value, length);
}

bool IsQuotedByteByByte(const char* value, size_t length)
{
    const char* end = value + length;
    for (const char* p = value; (p = SkipCopied(value, p, end)) != end;)
    {
        uint32_t codePoint = 0;
        if (kByteClasses.of[static_cast<unsigned char>(*p)] != kHigh)
            ++p;
        else if (Json::validateUtf8Next(p, end, codePoint) != Json::kUtf8Valid)
            return false;
    }
    return true;
}

std::string WriteJson(const Json::Value& value)
{
    std::string out;
    Sink sink(out);
    CompactWriter(sink).Write(value);
    sink.push_back('\n');
    sink.Finish();
    return out;
}

std::string WriteStyledJson(const Json::Value& value) { return StyledWriter().Write(value); }

} // namespace RestApi

#include "text_format/message_format.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/common/safe_assert.h"
#include "text_format/choice_subformat.h"
#include "text_format/ellipsis_subformat.h"
#include "text_format/error_format.h"
#include "text_format/number_helpers.h"
#include "text_format/number_subformat.h"
#include "text_format/simple_subformat.h"
#include "text_format/size_format.h"
#include "text_format/text_operations.h"
#include "text_format/time_subformat.h"

namespace TextFormat
{
namespace
{

// Placeholders nested deeper than this are taken as unclosed, so that the recursion stays bounded.
constexpr size_t kMaxNesting = 64;

enum class Scan
{
    Quoted,      // only the quote character ends a run
    Literal,     // the quote and "{"
    Placeholder, // the quote, "{", "}" and ","
};

// The position of the next unit that ends a run of plain text, or the text's length.
size_t NextSpecial(const Common::String& text, size_t position, Scan scan)
{
    for (; position < text.size(); ++position)
    {
        const char16_t unit = text[position];
        if (unit == kQuote)
            return position;
        if (scan == Scan::Quoted)
            continue;
        if (unit == u'{' || (scan == Scan::Placeholder && (unit == u'}' || unit == u',')))
            return position;
    }
    return position;
}

// A pattern taken apart once: literal runs (quotes dropped) each followed by a placeholder's fields.
struct ParsedPattern
{
    struct Piece
    {
        Common::String literal;
        PlaceholderFields fields;
        size_t fieldCount = 0; // 0: no placeholder follows
    };
    std::vector<Piece> pieces;
    bool unclosed = false;
    Common::String unclosedText; // from the unclosed "{" to the end, as it stands
};

// The walk's steps without arguments; null when a placeholder nests another one, whose text depends on the
// arguments (such patterns are walked on every call).
std::unique_ptr<ParsedPattern> Parse(const Common::String& pattern)
{
    auto parsed = std::make_unique<ParsedPattern>();
    ParsedPattern::Piece piece;
    size_t field = 0;
    bool quoted = false;
    size_t opening = 0;
    size_t position = 0;
    while (position < pattern.size())
    {
        Common::String& text = field == 0 ? piece.literal : piece.fields[field];
        const Scan scan = quoted ? Scan::Quoted : field == 0 ? Scan::Literal : Scan::Placeholder;
        const size_t at = NextSpecial(pattern, position, scan);
        text.append(pattern, position, at - position);
        if (at == pattern.size())
            break;
        position = at + 1;
        const char16_t unit = pattern[at];
        if (unit == kQuote)
        {
            quoted = !quoted;
            if (field > 0)
                text += unit;
        }
        else if (field == 0)
        {
            opening = at;
            field = 1;
        }
        else if (unit == u'{')
        {
            return nullptr;
        }
        else if (unit == u',')
        {
            field = std::min<size_t>(field + 1, 4);
        }
        else
        {
            piece.fieldCount = field;
            parsed->pieces.push_back(std::move(piece));
            piece = ParsedPattern::Piece();
            field = 0;
        }
    }
    if (field > 0)
    {
        parsed->unclosed = true;
        parsed->unclosedText.assign(pattern, opening, Common::String::npos);
        piece.fieldCount = 0;
    }
    parsed->pieces.push_back(std::move(piece));
    return parsed;
}

// Patterns are taken apart from their second use on; at most this many are known at once (then the
// knowledge starts afresh), and longer patterns are always walked.
constexpr size_t kMaxKnownPatterns = 256;
constexpr size_t kMaxParsedLength = 4096;

class MessageFormatImpl final : public MessageFormat
{
public:
    MessageFormatImpl()
    {
        registry_.emplace(u"number", &number_);
        registry_.emplace(u"date", &date_);
        registry_.emplace(u"time", &time_);
        registry_.emplace(u"date_time", &dateTime_);
        registry_.emplace(u"choice", &choice_);
        registry_.emplace(u"concord", &concord_);
        registry_.emplace(u"size", &size_);
        registry_.emplace(u"ellipsis", &ellipsis_);
        registry_.emplace(u"path_ellipsis", &pathEllipsis_);
        registry_.emplace(u"error", &error_);
        registry_.emplace(u"time_span", &timeSpan_);
    }

    Common::String Format(const Common::String& pattern, const Argument* arguments, uint32_t count) override
    {
        Common::String out;
        out.reserve(pattern.size());
        const Walk walk{*this, pattern, arguments, count};
        if (const ParsedPattern* parsed = Known(pattern))
        {
            for (const ParsedPattern::Piece& piece : parsed->pieces)
            {
                out += piece.literal;
                if (piece.fieldCount > 0)
                    walk.Close(piece.fields, piece.fieldCount, out);
            }
            if (parsed->unclosed)
            {
                SAFE_ASSERT(false);
                out += parsed->unclosedText;
            }
            return out;
        }
        walk.Run(0, 0, out);
        return out;
    }

private:
    // One call's walk over the pattern; nested placeholders run it again from their "{".
    struct Walk
    {
        MessageFormatImpl& formatter;
        const Common::String& pattern;
        const Argument* arguments;
        uint32_t count;

        // Returns the position after the run: for a nested run (depth above 0), the one after its
        // closing "}".
        size_t Run(size_t position, size_t depth, Common::String& out) const;
        void Close(const PlaceholderFields& fields, size_t field, Common::String& out) const;
    };

    struct KnownPattern
    {
        bool seenBefore = false;
        std::unique_ptr<ParsedPattern> parsed;
    };

    // The parsed pattern when it was seen before and has no nested placeholder.
    const ParsedPattern* Known(const Common::String& pattern)
    {
        if (pattern.size() > kMaxParsedLength)
            return nullptr;
        const auto found = known_.find(pattern);
        if (found == known_.end())
        {
            if (known_.size() >= kMaxKnownPatterns)
                known_.clear();
            known_.emplace(pattern, KnownPattern());
            return nullptr;
        }
        KnownPattern& known = found->second;
        if (!known.seenBefore)
        {
            known.seenBefore = true;
            known.parsed = Parse(pattern);
        }
        return known.parsed.get();
    }

    std::unordered_map<Common::String, KnownPattern> known_;
    SimpleSubformat simple_;
    NumberSubformat number_;
    TimeSubformat date_{TimeSubformat::kDate};
    TimeSubformat time_{TimeSubformat::kTime};
    TimeSubformat dateTime_{TimeSubformat::kDateTime};
    ChoiceSubformat choice_;
    ConcordSubformat concord_;
    SizeSubformat size_;
    EllipsisSubformat ellipsis_;
    PathEllipsisSubformat pathEllipsis_;
    ErrorSubformat error_;
    TimeSpanSubformat timeSpan_;
    std::map<Common::String, Subformat*, std::less<>> registry_;
};

size_t MessageFormatImpl::Walk::Run(size_t position, size_t depth, Common::String& out) const
{
    const bool nested = depth > 0;
    // Field 0, the literal text, goes straight to the output; it precedes whatever a placeholder writes.
    PlaceholderFields fields;
    size_t field = 0;
    bool quoted = false;
    size_t opening = 0;
    while (position < pattern.size())
    {
        Common::String& text = field == 0 ? out : fields[field];
        const Scan scan = quoted ? Scan::Quoted : field == 0 ? Scan::Literal : Scan::Placeholder;
        const size_t at = NextSpecial(pattern, position, scan);
        text.append(pattern, position, at - position);
        if (at == pattern.size())
            break;
        position = at + 1;
        const char16_t unit = pattern[at];
        if (unit == kQuote)
        {
            quoted = !quoted;
            if (field > 0)
                text += unit;
        }
        else if (field == 0)
        {
            opening = at;
            field = 1;
        }
        else if (unit == u'{')
        {
            position = depth < kMaxNesting ? Run(at, depth + 1, text) : pattern.size();
        }
        else if (unit == u',')
        {
            field = std::min<size_t>(field + 1, 4);
        }
        else
        {
            Close(fields, field, out);
            if (nested)
                return position;
            for (size_t i = 1; i <= field; ++i)
                fields[i].clear();
            field = 0;
        }
    }
    // An unclosed placeholder is reported once, by the top-level run, and written as it stands.
    if (field > 0 && !nested)
    {
        SAFE_ASSERT(false);
        out.append(pattern, opening, Common::String::npos);
    }
    return pattern.size();
}

void MessageFormatImpl::Walk::Close(const PlaceholderFields& fields, size_t field, Common::String& out) const
{
    uint64_t index = 0;
    if (!Common::ParseUInt64(index, fields[1].c_str(), 10) || index >= count)
    {
        SAFE_ASSERT(false);
        out += u'{';
        out += fields[1];
        out += u'}';
        return;
    }
    const Argument& argument = arguments[index];
    if (field == 1)
    {
        formatter.simple_.Format(out, argument, fields);
        return;
    }
    const auto found = formatter.registry_.find(TrimmedSpaces(fields[2]));
    if (found == formatter.registry_.end())
    {
        SAFE_ASSERT(false);
        return;
    }
    found->second->Format(out, argument, fields);
}

} // namespace

std::unique_ptr<MessageFormat> MessageFormat::Create()
{
    return std::make_unique<MessageFormatImpl>();
}

} // namespace TextFormat

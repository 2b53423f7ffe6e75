/*
 * Shortens texts and paths to a width in UTF-16 units, marking the gap with "...". Both Format
 * methods take a string argument, read the width from fields[3] and append to the output; other
 * argument kinds write nothing, and an unreadable width writes the text whole. Plain text is cut
 * at an ICU word boundary, a path between two of its separators.
 */
#include "text_format/ellipsis_subformat.h"

#include <unicode/brkiter.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "core/common/safe_assert.h"
#include "text_format/icu_text.h"
#include "text_format/number_helpers.h"
#include "text_format/text_operations.h"

namespace TextFormat
{
namespace
{

constexpr size_t kEllipsisLength = 3;

// Where a text of more than `width` units is cut: the last word boundary that leaves room for the
// "...", or the end of the first word; false when ICU has no word iterator.
bool FindCut(const Common::String& text, size_t width, size_t& cut)
{
    const icu::UnicodeString walked(text.c_str()); // the iterator keeps a reference to its text
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> words(
        icu::BreakIterator::createWordInstance(icu::Locale::getDefault(), status));
    if (U_FAILURE(status) || !words)
        return false;
    words->setText(walked);
    // The caller admits only widths of 5 or more, so this subtraction cannot wrap.
    const size_t room = width - kEllipsisLength;
    cut = room;
    bool first = true;
    // With width 12, "hello big wide world" has room for 9 units: the boundaries 5, 6 and 9 fit,
    // 10 does not, and the result is "hello big...".
    for (int32_t boundary = words->following(0); boundary != icu::BreakIterator::DONE;
         boundary = words->next(), first = false)
    {
        const auto at = static_cast<size_t>(boundary);
        if (at > room)
        {
            // A first word longer than the room is kept whole, so the result can exceed the width.
            if (first)
                cut = at;
            break;
        }
        cut = at;
    }
    cut = std::min(cut, text.size());
    return true;
}

void WriteShortened(Common::String& out, const Common::String& text, size_t width)
{
    size_t cut = 0;
    if (width >= 5 && text.size() > width)
    {
        if (FindCut(text, width, cut))
        {
            out.append(text, 0, cut);
            out.append(u"...");
            return;
        }
        // Without a word iterator the text is written in full.
        SAFE_ASSERT(false);
    }
    out += text;
}

// The positions of the path's separators, "/" and "\" alike.
std::vector<size_t> Separators(const Common::String& path)
{
    std::vector<size_t> positions;
    for (size_t i = 0; i < path.size(); ++i)
    {
        if (path[i] == u'/' || path[i] == u'\\')
            positions.push_back(i);
    }
    return positions;
}

void WriteShortenedPath(Common::String& out, const Common::String& path, uint64_t maximum)
{
    const std::vector<size_t> p = Separators(path);
    const size_t c = p.size();
    if (path.size() <= maximum || c < 3)
    {
        out += path;
        return;
    }
    // The fallback when no pair fits: the first and last separators bound the gap, even if the
    // result exceeds the maximum.
    size_t head = p[0];
    size_t tail = p[c - 1];
    bool found = false;
    // Tries longer tails first, and for each the longest head. The sum counts the head with its
    // separator, the three dots and the tail. For "C:/one/two/three/f.txt" (22 units, separators
    // at 2, 6, 10 and 16) and maximum 20, k = 2 with h = 1 gives 22, h = 0 gives 18, so
    // "C:/.../three/f.txt" is written.
    for (size_t k = c == 3 ? 2 : c - 2; k < c && !found; ++k)
    {
        for (size_t h = k; h-- > 0 && !found;)
        {
            if (p[h] + (path.size() - p[k]) + 4 <= maximum)
            {
                head = p[h];
                tail = p[k];
                found = true;
            }
        }
    }
    out.append(path, 0, head + 1);
    out.append(u"...");
    out.append(path, tail, Common::String::npos);
}

} // namespace

void EllipsisSubformat::Format(Common::String& out, const Argument& argument, const PlaceholderFields& fields)
{
    const auto* text = boost::get<Common::String>(&argument);
    if (!text)
    {
        SAFE_ASSERT(false);
        return;
    }
    const Common::String option(TrimmedSpaces(fields[3]));
    int32_t width = 0;
    if (!ParseInt32(option, width))
    {
        SAFE_ASSERT(false);
        out += *text;
        return;
    }
    const auto magnitude = static_cast<size_t>(std::abs(width));
    WriteShortened(out, *text, magnitude);
    // Text already in the output counts too: with width -8 and only "abc" there, five spaces
    // follow.
    if (width < 0 && out.size() < magnitude)
        out.append(magnitude - out.size(), u' ');
}

void PathEllipsisSubformat::Format(Common::String& out, const Argument& argument, const PlaceholderFields& fields)
{
    const auto* path = boost::get<Common::String>(&argument);
    if (!path)
    {
        SAFE_ASSERT(false);
        return;
    }
    const Common::String option(TrimmedSpaces(fields[3]));
    uint64_t maximum = 0;
    if (!Common::ParseUInt64(maximum, option.c_str(), 10))
    {
        SAFE_ASSERT(false);
        out += *path;
        return;
    }
    WriteShortenedPath(out, *path, maximum);
}

} // namespace TextFormat

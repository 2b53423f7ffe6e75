/*
 * Packs numbered message texts into one binary block and publishes it for lookup by message
 * number. ParseTexts reads lines of number, tab and text into a map, BuildTextBundle lays such a
 * map out as bytes, and InstallTextBundle makes the block current and then runs the subscribed
 * callbacks. Readers load the current pointer atomically without a lock, while a mutex guards the
 * callback list and the stored blocks. The default texts are installed during static
 * initialization, so the shared state is built on first use.
 */
#include <unicode/ustring.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <cstring>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "resources/resource_api.h"
#include "stand_in/text_bundle.h"

namespace StandIn
{
namespace
{

// Every message number below this has a slot, whatever the texts hold.
constexpr uint32_t kMinimumSlots = 16384;

struct BundleState
{
    std::mutex mutex;
    std::vector<ResourceApi::LanguageCallback> callbacks;
    // Points into the newest element of handedOut; null until the first install.
    std::atomic<const uint8_t*> current{nullptr};
    std::deque<std::vector<uint8_t>> handedOut; // every bundle ever current, kept for the texts in use
};

// Never destroyed: the add-on may look texts up from exit handlers.
BundleState& State()
{
    static auto* state = new BundleState;
    return *state;
}

void PutWord(std::vector<uint8_t>& bytes, size_t offset, uint32_t word)
{
    std::memcpy(bytes.data() + offset, &word, sizeof word);
}

std::u16string FromUtf8(const std::string& text)
{
    // UTF-8 never yields more UTF-16 units than it has bytes, so this size always fits, with one
    // unit for the terminator. Malformed bytes become U+FFFD.
    std::u16string out(text.size() + 1, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &length,
                         text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    out.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
    return out;
}

std::string Unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
    {
        // A backslash that ends the text has nothing to escape and is kept as it is.
        if (text[i] == '\\' && i + 1 < text.size())
        {
            const char next = text[++i];
            out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
        }
        else
        {
            out += text[i];
        }
    }
    return out;
}

// A decimal message number that has a slot of its own, or 0.
uint32_t ParseMessageNumber(const std::string& text)
{
    // The limit of five digits also keeps std::stoul from overflowing. Leading zeros count towards
    // it: "00012" gives 12, "000012" gives 0.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const unsigned long number = std::stoul(text);
    return number >= 2 && number <= kMaxMessageNumber ? static_cast<uint32_t>(number) : 0;
}

} // namespace

// Layout: total size, stamp, one 32-bit slot per number from 2 up, an empty text, then the
// zero-terminated texts. A slot holds the distance from itself to its text. With 16384 slots the
// empty text lies at byte 65536, so an unused slot 2, at byte 8, holds 65528.
std::vector<uint8_t> BuildTextBundle(const std::map<uint32_t, std::u16string>& texts, uint32_t stamp)
{
    const uint32_t highest = texts.empty() ? 0 : texts.rbegin()->first;
    const uint32_t slots = std::max(kMinimumSlots, highest + 1);
    size_t size = 4u * slots + 2; // the shared empty text follows the slots
    for (const auto& [number, text] : texts)
        size += 2 * (text.size() + 1);

    std::vector<uint8_t> bytes(size, 0);
    PutWord(bytes, 0, static_cast<uint32_t>(size));
    PutWord(bytes, 4, stamp);
    const size_t empty = 4u * slots;
    for (uint32_t n = 2; n < slots; ++n)
        PutWord(bytes, 4u * n, static_cast<uint32_t>(empty - 4u * n));
    size_t at = empty + 2;
    for (const auto& [number, text] : texts)
    {
        // Words 0 and 1 hold the size and the stamp, so these numbers have no slot to fill.
        if (number < 2)
            continue;
        PutWord(bytes, 4u * number, static_cast<uint32_t>(at - 4u * number));
        std::memcpy(bytes.data() + at, text.data(), 2 * text.size());
        // The terminator needs no write, because the buffer starts zeroed.
        at += 2 * (text.size() + 1);
    }
    return bytes;
}

std::map<uint32_t, std::u16string> ParseTexts(const std::string& content)
{
    std::map<uint32_t, std::u16string> texts;
    std::istringstream lines(content);
    std::string line;
    for (size_t lineNumber = 1; std::getline(lines, line); ++lineNumber)
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const size_t tab = line.find('\t');
        // The first tab splits the line, so later tabs belong to the text. A line without a tab is
        // refused like a bad number.
        const uint32_t number = tab == std::string::npos ? 0 : ParseMessageNumber(line.substr(0, tab));
        if (number == 0)
            throw std::invalid_argument("line " + std::to_string(lineNumber) +
                                        ": expected NUMBER<TAB>TEXT with a message number from 2 to " +
                                        std::to_string(kMaxMessageNumber));
        // A number given twice keeps its last text.
        texts[number] = FromUtf8(Unescape(line.substr(tab + 1)));
    }
    return texts;
}

void InstallTextBundle(std::vector<uint8_t> bundle)
{
    BundleState& state = State();
    std::vector<ResourceApi::LanguageCallback> callbacks;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.handedOut.push_back(std::move(bundle));
        // Growing the deque at its end leaves earlier vectors in place, so pointers already given
        // out stay valid. The release store makes the bytes visible to readers that load with
        // acquire.
        state.current.store(state.handedOut.back().data(), std::memory_order_release);
        callbacks = state.callbacks;
    }
    // Called from a copy after the lock is released, so a callback may subscribe or unsubscribe
    // without deadlocking on the mutex.
    for (auto callback : callbacks)
        callback();
}

} // namespace StandIn

namespace ResourceApi
{

void SubscribeLanguageEvents(LanguageCallback callback)
{
    auto& state = StandIn::State();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (std::find(state.callbacks.begin(), state.callbacks.end(), callback) == state.callbacks.end())
            state.callbacks.push_back(callback);
    }
    // A late subscriber is told at once about the bundle already current. If an install runs at
    // the same time, the callback can run twice for one bundle.
    if (state.current.load(std::memory_order_acquire))
        callback();
}

void UnsubscribeLanguageEvents(LanguageCallback callback)
{
    auto& state = StandIn::State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.callbacks.erase(std::remove(state.callbacks.begin(), state.callbacks.end(), callback),
                          state.callbacks.end());
}

} // namespace ResourceApi

extern "C" const void* ulo_text_bundle_get_text()
{
    return StandIn::State().current.load(std::memory_order_acquire);
}

namespace
{

// The shipped English texts are current from the moment the runtime is loaded.
const bool g_defaultBundle = [] {
    StandIn::InstallTextBundle(StandIn::BuildTextBundle(StandIn::DefaultTexts()));
    return true;
}();

} // namespace

#pragma once

// Controls of the stand-in host's text bundle (not part of the host's interface to the add-on).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace StandIn
{

// Lays out a bundle: size word, stamp, one slot per message number, then the UTF-16 texts.
std::vector<uint8_t> BuildTextBundle(const std::map<uint32_t, std::u16string>& texts, uint32_t stamp = 11995);

constexpr uint32_t kMaxMessageNumber = 65535;

// Reads "NUMBER<TAB>TEXT" lines (UTF-8; "\n" and "\t" escapes); lines starting with '#' are comments.
// Throws std::invalid_argument naming the first line that is not of that form.
std::map<uint32_t, std::u16string> ParseTexts(const std::string& content);

// Makes the bundle current and raises a language event; bundles handed out are never freed.
void InstallTextBundle(std::vector<uint8_t> bundle);

// The English texts shipped with the stand-in host.
const std::map<uint32_t, std::u16string>& DefaultTexts();

} // namespace StandIn

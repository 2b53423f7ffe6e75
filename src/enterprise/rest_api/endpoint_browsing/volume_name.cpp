/*
 * Chooses the text that stands for a volume by trying its sources in a fixed order. The partition
 * type is tested first and outranks a label; then come label and second name together, either one
 * alone, and at last a volume name. Texts with a second name go through localised patterns, with a
 * raw text in reserve.
 */
#include "enterprise/rest_api/endpoint_browsing/volume_name.h"

#include <vector>

#include "core/common/resources.h"
#include "text_format/message_format.h"
#include "text_format/number_helpers.h"

namespace
{

constexpr uint32_t kLabelAndSecondNameMessage = 1952;
constexpr uint32_t kSecondNameMessage = 1950;
constexpr uint64_t kEfiSystemPartitionType = 0xEF;

// The localised pattern filled with the texts; the fallback when the bundle has no text for it (no bundle,
// or the bundle's empty text).
Common::String FormatName(uint32_t message, const std::vector<Common::String>& texts,
                          const Common::String& fallback)
{
    const char16_t* pattern = Resources::GetText(message);
    if (!pattern || !*pattern)
        return fallback;
    // Arguments go by position: the pattern for two texts receives the label first, then the
    // second name.
    const std::vector<TextFormat::Argument> arguments(texts.begin(), texts.end());
    return TextFormat::MessageFormat::Create()->Format(pattern, arguments.data(),
                                                       static_cast<uint32_t>(arguments.size()));
}

} // namespace

bool IsEfiSystemPartition(const DiskManagement::VolumeInformation& information)
{
    // Text that does not parse gives false. The higher bytes are ignored, so a value of 0x1EF
    // passes too: 0x1EF & 0xFF is 0xEF.
    uint64_t type = 0;
    return Common::ParseUInt64(type, information.partitionType.c_str(), 10) &&
           (type & 0xFF) == kEfiSystemPartitionType;
}

Common::String GetVolumeDisplayName(const DiskManagement::VolumeInformation& information)
{
    if (IsEfiSystemPartition(information))
        return u"EFI system partition";
    const Common::String label = information.label.HasValue() ? information.label.Get() : Common::String();
    const Common::String& second = information.secondName;
    if (!label.empty() && !second.empty())
        return FormatName(kLabelAndSecondNameMessage, {label, second}, label);
    if (!label.empty())
        return label;
    if (!second.empty())
        return FormatName(kSecondNameMessage, {second}, second);
    // The result is empty when the volume has no names either.
    return information.names.empty() ? Common::String() : *information.names.begin();
}

/*
 * Turns numeric component ids into readable errors for failed component lookups. Both public
 * makers go through MakeComponentError, which asks ComponentName for a name, picks the message and
 * line tag to match, and fills the placeholders. ServiceHolder::Get throws the results, so an id
 * absent from the table still yields an error, with its number as text.
 */
#include "enterprise/common/runtime/component_registry.h"

#include <map>
#include <vector>

#include "core/common/resources.h"
#include "core/strings/strings.h"

namespace Common
{

// Built at load, destroyed at exit.
const std::map<uint32_t, const char*> ComponentNames = {
    {144, "TaskManagement::TaskManager"},
    {145, "MachineManagement::MachineManager"},
    {182, "ConfigurationManagement::ConfigurationManager"},
    {272, "Dml::PostOffice"},
    {273, "Dml::ObjectRegistry"},
    {292, "EnvironmentAccessor"},
    {298, "Por::UnitFactoryProvider"},
    {304, "Tol::MesssageProcessor"},
    {319, "Messaging::MessagingSystem"},
    {344, "Core::Sessions::SessionManager"},
};

std::string ComponentName(uint32_t id)
{
    const auto found = ComponentNames.find(id);
    return found == ComponentNames.end() ? std::string() : found->second;
}

} // namespace Common

namespace Runtime
{
namespace
{

constexpr const char* kUnit = "enterprise/common/runtime/component_registry";

// Localised message: the component's name when known, else its id in decimal, then the other arguments.
Common::Error MakeComponentError(uint32_t code, uint32_t id, uint32_t namedMessage, uint32_t numberedMessage,
                                 const Common::LineTag& namedTag, const Common::LineTag& numberedTag,
                                 std::vector<Common::String> more)
{
    // The empty string marks an unknown id: 272 gives "Dml::PostOffice" and the named message,
    // while 999 gives "999" and the numbered one.
    const std::string name = Common::ComponentName(id);
    const bool named = !name.empty();
    // The temporary from to_string lives until this initialisation is done, so its c_str() stays
    // valid during the conversion.
    std::vector<Common::String> arguments{
        Strings::StringFromUtf8(named ? name.c_str() : std::to_string(id).c_str())};
    arguments.insert(arguments.end(), more.begin(), more.end());
    // A null text becomes an empty pattern, so formatting never gets a null pointer.
    const char16_t* pattern = Resources::GetText(named ? namedMessage : numberedMessage);
    const Common::String text = Strings::FormatPlaceholdersW(pattern ? pattern : u"", arguments);
    return Common::Error::CreateWithWideMessage(code, text.c_str(), named ? namedTag : numberedTag);
}

} // namespace

Common::Error MakeNotFoundError(uint32_t id)
{
    return MakeComponentError(kComponentNotFoundCode, id, 3332, 5193,
                              Common::MakeLineTag(kUnit, "MakeNotFoundError", 67),
                              Common::MakeLineTag(kUnit, "MakeNotFoundError", 68), {});
}

Common::Error MakeBadCastError(uint32_t id, const std::string& typeName)
{
    // The type name follows the component's name or number as the second argument.
    return MakeComponentError(
        kComponentBadCastCode, id, 5187, 5188, Common::MakeLineTag(kUnit, "MakeBadCastError", 75),
        Common::MakeLineTag(kUnit, "MakeBadCastError", 76), {Strings::StringFromUtf8(typeName.c_str())});
}

} // namespace Runtime

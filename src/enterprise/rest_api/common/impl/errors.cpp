#include "enterprise/rest_api/common/errors.h"

#include <initializer_list>
#include <string>

#include "enterprise/rest_api/common/http_format.h"

namespace RestApi
{

namespace
{

// The pieces in order, up to the first null one.
Common::Error MakeParameterError(const Common::LineTag& tag, std::initializer_list<const char*> pieces)
{
    std::string message;
    for (const char* piece : pieces)
    {
        if (!piece)
            break;
        message += piece;
    }
    return Common::Error::CreateWithMessage(kInvalidParameterCode, message.c_str(), tag);
}

} // namespace

Common::Error MakeInvalidParameterError(const Common::LineTag& tag, const char* name, const char* details)
{
    return MakeParameterError(tag, {"Invalid parameter: ", name, "\nDetails: ", details, "\n"});
}

Common::Error MakePageNotFoundError(const Common::LineTag& tag, const char* name)
{
    return MakeInvalidParameterError(tag, name, "Requested page is not found.");
}

Common::Error MakeRequiredParameterNotFoundError(const Common::LineTag& tag, const char* name)
{
    return MakeParameterError(tag, {"Required parameter '", name, "' is not found."});
}

} // namespace RestApi

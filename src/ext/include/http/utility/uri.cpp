/*
 * Builds a query text piece by piece: "a=1" followed by "b=2" becomes "a=1&b=2".
 */
#include "ext/include/http/utility/uri.h"

namespace Http
{

void AppendQueryText(std::string& query, const std::string& text)
{
    if (!query.empty())
        query += '&';
    query += text;
}

void SimpleUri::AddQueryParameter(const std::string& text)
{
    AppendQueryText(query_, text);
}

} // namespace Http

/*
 * Stores header fields in an ordered map and copies them between any two Headers objects.
 * CopyHeaders wraps the target in a visitor and has the source walk its own fields, so neither
 * side sees the other's storage. The copy removes nothing from the target.
 */
#include "ext/include/http/utility/headers.h"

namespace Http
{
namespace
{

class CopyingVisitor : public HeaderVisitor
{
public:
    explicit CopyingVisitor(Headers& target) : target_(target) {}
    void Visit(const std::string& name, const std::string& value) override { target_.Set(name, value); }

private:
    Headers& target_;
};

} // namespace

void CopyHeaders(const Headers& source, Headers& target)
{
    CopyingVisitor visitor(target);
    source.Visit(visitor);
}

void StdMapHeaders::Visit(HeaderVisitor& visitor) const
{
    for (const auto& field : fields_)
        visitor.Visit(field.first, field.second);
}

bool StdMapHeaders::Get(const std::string& name, std::string& value) const
{
    const auto found = fields_.find(name);
    if (found == fields_.end())
        return false;
    value = found->second;
    return true;
}

void StdMapHeaders::Set(const std::string& name, const std::string& value)
{
    fields_[name] = value;
}

bool StdMapHeaders::Add(const std::string& name, const std::string& value)
{
    // After Set("A", "1"), Add("A", "2") returns false and Get still yields "1".
    return fields_.emplace(name, value).second;
}

void StdMapHeaders::Set(std::string&& name, std::string&& value)
{
    fields_.insert_or_assign(std::move(name), std::move(value));
}

} // namespace Http

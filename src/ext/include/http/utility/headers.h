#pragma once

#include <map>
#include <string>

#include "core/common/non_copyable.h"

namespace Http
{

class HeaderVisitor : private Common::NonCopyable
{
public:
    virtual ~HeaderVisitor() = default;
    virtual void Visit(const std::string& name, const std::string& value) = 0;
};

// A request's or response's header fields. Names are matched exactly (case-sensitively).
class Headers : private Common::NonCopyable
{
public:
    virtual ~Headers() = default;
    virtual void Visit(HeaderVisitor& visitor) const = 0;
    // The value is assigned only when the name is found.
    virtual bool Get(const std::string& name, std::string& value) const = 0;
    virtual void Set(const std::string& name, const std::string& value) = 0;
    // Inserts only when the name is absent; an existing value remains and false is answered.
    virtual bool Add(const std::string& name, const std::string& value) = 0;
    // The same as the first form; takes the texts over.
    virtual void Set(std::string&& name, std::string&& value) = 0;
};

// Sets every header of the source in the target, overwriting values of the same name.
void CopyHeaders(const Headers& source, Headers& target);

// Headers in a map ordered by the names' bytes.
class StdMapHeaders : public Headers, private HeaderVisitor
{
public:
    using Map = std::map<std::string, std::string>;

    StdMapHeaders() = default;
    explicit StdMapHeaders(Map fields) : fields_(std::move(fields)) {}
    explicit StdMapHeaders(const Headers& source) { source.Visit(*this); }
    StdMapHeaders(const StdMapHeaders& other) : Headers(), HeaderVisitor(), fields_(other.fields_) {}

    void Visit(HeaderVisitor& visitor) const override;
    bool Get(const std::string& name, std::string& value) const override;
    void Set(const std::string& name, const std::string& value) override;
    bool Add(const std::string& name, const std::string& value) override;
    void Set(std::string&& name, std::string&& value) override;

private:
    void Visit(const std::string& name, const std::string& value) override { Set(name, value); }

    Map fields_;
};

} // namespace Http

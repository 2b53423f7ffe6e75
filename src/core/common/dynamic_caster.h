#pragma once

#include <map>
#include <string>
#include <typeinfo>

namespace Common
{

// The type key of an interface: the mangled name of its pointer type, e.g. "PN4Http18ServerModelBuilderE".
template <typename Interface>
const char* TypeKey()
{
    return typeid(Interface*).name();
}

class DynamicCaster
{
public:
    virtual ~DynamicCaster() = default;
    virtual void* Cast(const char* key) = 0;
};

// Casting by type key through a map of the object's own interface parts.
class DynamicCasterImpl : public virtual DynamicCaster
{
public:
    void* Cast(const char* key) override
    {
        if (!key)
            return nullptr;
        const auto found = interfaces_.find(key);
        return found == interfaces_.end() ? nullptr : found->second;
    }

    void RegisterInterface(const char* key, void* pointer) { interfaces_[key] = pointer; }

    template <typename Interface>
    void RegisterInterface(Interface* pointer)
    {
        RegisterInterface(TypeKey<Interface>(), pointer);
    }

private:
    std::map<std::string, void*> interfaces_;
};

// The interface of the object behind a caster, or null.
template <typename Interface>
Interface* CastTo(DynamicCaster* object)
{
    return object ? static_cast<Interface*>(object->Cast(TypeKey<Interface>())) : nullptr;
}

} // namespace Common

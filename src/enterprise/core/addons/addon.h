/*
 * Builds the base classes an add-on derives from, so that the host can query it by type key.
 * AddOnImplBase takes its base from a MakeAddOnImplBase specialisation, whose constructor
 * registers the interface that Cast is later asked for. Name and number live in the outermost
 * template.
 */
#pragma once

#include <cstdint>
#include <string>

#include "core/common/dynamic_caster.h"
#include "core/loader_provider.h"
#include "http/server_model_builder.h"

namespace Core
{

// What the host holds of an add-on; everything else is reached by Cast with a type key.
class Addon : public virtual Common::DynamicCaster
{
public:
    ~Addon() override = default;
    virtual std::string GetName() const = 0;
    virtual uint32_t GetAddonNumber() const = 0;
    virtual void SetLoaderProvider(const LoaderProviderContext& context) = 0;
};

class AddonImpl : public Addon, public Common::DynamicCasterImpl
{
public:
    void* Cast(const char* key) override { return Common::DynamicCasterImpl::Cast(key); }
    void SetLoaderProvider(const LoaderProviderContext& context) override;
};

namespace Detail
{

struct EmptyBase
{
};

// Declared only, so an interface and base pair without a specialisation fails to compile.
template <typename Interface, typename Base>
struct MakeAddOnImplBase;

template <>
struct MakeAddOnImplBase<Http::ServerModelBuilder, EmptyBase>
{
    class Type : public AddonImpl, public virtual Http::ServerModelBuilder
    {
    protected:
        Type()
        {
            // Cast hands out untyped pointers, so the pointer registered must already be adjusted
            // to the interface; a plain Type pointer could give callers a wrong address.
            if (auto* builder = dynamic_cast<Http::ServerModelBuilder*>(this))
                RegisterInterface(Common::TypeKey<Http::ServerModelBuilder>(), builder);
        }
    };
};

} // namespace Detail

template <typename Interface, typename Base>
class AddOnImplBase : public Detail::MakeAddOnImplBase<Interface, Base>::Type
{
public:
    // ArchiveBrowsing::Addon passes no name, so it reports "UnnamedAddon" and number 1.
    explicit AddOnImplBase(std::string name = "UnnamedAddon") : name_(std::move(name)), number_(1) {}

    std::string GetName() const override { return name_; }
    uint32_t GetAddonNumber() const override { return number_; }

private:
    std::string name_;
    uint32_t number_;
};

// The base of the library's area add-ons.
using ServerModelAddon = AddOnImplBase<Http::ServerModelBuilder, Detail::EmptyBase>;

} // namespace Core

#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "enterprise/common/por/view.h"

namespace Por
{

namespace Modification
{

// Traits that can be changed.
class Traits : public View::Traits
{
public:
    // Takes the trait over (the caller's pointer is emptied); a null trait throws ModuleError 0xfa000b.
    virtual void Add(std::unique_ptr<View::Trait>&& trait) = 0;
    // Destroys every trait of the name; answers how many.
    virtual uint32_t Remove(const Name& name) = 0;
};

} // namespace Modification

namespace Construction
{

class Traits : public Modification::Traits
{
};

} // namespace Construction

// Owns its traits and keeps them sorted by name, then by value (Util::Less).
class TraitsHolder : public Construction::Traits
{
public:
    TraitsHolder() = default;
    ~TraitsHolder() override = default;

    void ForEach(ItemProcessor<const View::Trait>& processor) const override;
    // The traits of the name in ascending order of their values.
    void ForEachWithName(const Name& name, ItemProcessor<const View::Trait>& processor) const override;
    // A trait whose value compares 0 with that of a held trait of its name is destroyed instead.
    void Add(std::unique_ptr<View::Trait>&& trait) override;
    uint32_t Remove(const Name& name) override;

private:
    using List = std::vector<std::unique_ptr<View::Trait>>;

    std::unique_ptr<List> traits_;
};

// The library's one static empty holder, built at load.
extern const TraitsHolder kEmptyTraitsHolder;

} // namespace Por

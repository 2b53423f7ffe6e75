#include "enterprise/common/por/traits_holder.h"

#include <algorithm>
#include <cstring>

#include "core/common/resources.h"
#include "enterprise/common/por/module_error.h"
#include "enterprise/common/por/ordering.h"

namespace Por
{
namespace
{

constexpr uint32_t kNullTraitText = 4828;

using Entry = std::unique_ptr<View::Trait>;

bool NameBefore(const Entry& held, const Name& name) { return CompareNames(held->GetName(), name) < 0; }
bool NameAfter(const Name& name, const Entry& held) { return CompareNames(name, held->GetName()) < 0; }

} // namespace

const TraitsHolder kEmptyTraitsHolder;

void TraitsHolder::ForEach(ItemProcessor<const View::Trait>& processor) const
{
    if (!traits_)
        return;
    for (const Entry& trait : *traits_)
    {
        if (processor.Process(*trait))
            return;
    }
}

void TraitsHolder::ForEachWithName(const Name& name, ItemProcessor<const View::Trait>& processor) const
{
    if (!traits_)
        return;
    const auto begin = std::lower_bound(traits_->begin(), traits_->end(), name, NameBefore);
    const auto end = std::upper_bound(begin, traits_->end(), name, NameAfter);
    for (auto trait = begin; trait != end; ++trait)
    {
        if (processor.Process(**trait))
            return;
    }
}

void TraitsHolder::Add(std::unique_ptr<View::Trait>&& trait)
{
    // Owned here from the start, so that whatever throws below destroys it.
    Entry added(std::move(trait));
    if (!traits_)
        traits_ = std::make_unique<List>();
    if (!added)
    {
        static constexpr Common::LineTag tag = Common::MakeLineTag("enterprise/common/por/traits_holder", "Add", 109);
        throw ModuleError(Detail::MakeToolkitError(kNullTraitError, Resources::GetText(kNullTraitText), tag, 1));
    }
    const Name& name = added->GetName();
    const auto begin = std::lower_bound(traits_->begin(), traits_->end(), name, NameBefore);
    const auto end = std::upper_bound(begin, traits_->end(), name, NameAfter);
    // Names bisect; the values of one name are scanned, since a NaN makes Less no strict weak order there.
    // Only a trait that compares 0 is a duplicate: Less alone would take x=NaN and x=1.0 as equivalent.
    for (auto held = begin; held != end; ++held)
    {
        if (Util::Compare((*held)->GetValue(), added->GetValue()) == 0)
            return;
    }
    const View::Unit& value = added->GetValue();
    const auto position =
        std::find_if(begin, end, [&value](const Entry& held) { return Util::Less(value, held->GetValue()); });
    // The vector grows geometrically; a failed growth throws before anything moves.
    traits_->insert(position, std::move(added));
}

uint32_t TraitsHolder::Remove(const Name& name)
{
    if (!traits_)
        return 0;
    const auto begin = std::lower_bound(traits_->begin(), traits_->end(), name, NameBefore);
    const auto end = std::upper_bound(begin, traits_->end(), name, NameAfter);
    const auto count = static_cast<uint32_t>(end - begin);
    traits_->erase(begin, end);
    return count;
}

} // namespace Por

#include "enterprise/rest_api/endpoint_browsing/dir_access.h"

#include "core/common/resources.h"

namespace
{

constexpr char kSource[] = "enterprise/rest_api/endpoint_browsing/file_listing";

[[noreturn]] void ThrowNotFound(const char* function, uint32_t line)
{
    Common::ThrowError(Common::Error::CreateWithWideMessage(File::kNotFound, Resources::GetText(7354),
                                                            Common::MakeLineTag(kSource, function, line)));
}

} // namespace

namespace EndpointBrowsing
{

std::unique_ptr<i_dir::iterator> GetDirIterator(i_dir& folder)
{
    std::unique_ptr<i_dir::iterator> iterator(folder.NewIterator());
    if (!iterator)
    {
        if (folder.Get().Code() != 0)
            Common::ThrowError(folder.Take());
        ThrowNotFound("GetDirIterator", 142);
    }
    const uint32_t code = iterator->Get().Code();
    if (code != 0 && code != File::kEndOfData)
        Common::ThrowError(iterator->Take());
    return iterator;
}

} // namespace EndpointBrowsing

namespace Detail
{

void CheckFolderExists(i_dir* folder)
{
    if (!folder)
        ThrowNotFound("CheckExists", 110);
    std::unique_ptr<i_dir::iterator> self(folder->StatSelf());
    if (!self)
        Common::ThrowError(folder->Take());
    if (self->Get().Code() != 0)
        Common::ThrowError(self->Take());
    if (self->GetType() <= 127)
        ThrowNotFound("CheckExists", 117);
}

} // namespace Detail

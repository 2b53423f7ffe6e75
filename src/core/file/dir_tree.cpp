/*
 * Walks folder trees with explicit stacks instead of recursion: one routine shows entries to a
 * visitor, the other deletes a tree. VisitDirectoryTree stacks opened folders with their
 * iterators, so a parent resumes where it stopped once its child is popped;
 * DirectoryStatisticCollector is a visitor that adds up sizes. RemoveDirectoryTree keeps a work
 * list with the deepest folder in front and meets an ordinary folder twice, first to list it and
 * delete its files, then to remove it. Both rely on the numbering of entry types: values up to 127
 * are not folders, and 150 and 151 are links.
 */
#include "core/include/file/dir_tree.h"

#include <deque>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace FileManagement
{

namespace
{

constexpr uint32_t kJunction = 150;
constexpr uint32_t kDirectoryLink = 151;

bool IsLink(uint32_t type)
{
    return type == kJunction || type == kDirectoryLink;
}

} // namespace

bool DirectoryStatisticCollector::Visit(i_dir&, i_dir::iterator& entry)
{
    const uint32_t type = entry.GetType();
    if (type == 0 || type == 5)
        size_ += entry.GetSize();
    return true;
}

void VisitDirectoryTree(i_dir& start, DirectoryVisitor& visitor, const std::atomic_bool& stop)
{
    using Frame = std::pair<std::shared_ptr<i_dir>, std::shared_ptr<i_dir::iterator>>;
    std::deque<Frame> stack;
    std::set<std::u16string> entered;
    // Opening "." gives the walk a directory object of its own to destroy, so start remains the
    // caller's.
    stack.emplace_back(std::shared_ptr<i_dir>(std::unique_ptr<i_dir>(start.OpenSubdir(u"."))), nullptr);
    while (!stack.empty() && !stop.load())
    {
        Frame& frame = stack.back();
        // This also drops the null child that is pushed below when a sub-folder could not be
        // opened.
        if (!frame.first || frame.first->Get().Code() != 0)
        {
            stack.pop_back();
            continue;
        }
        if (!frame.second)
        {
            frame.second.reset(frame.first->NewIterator());
            if (!frame.second)
            {
                stack.pop_back();
                continue;
            }
        }
        if (frame.second->Get().Code() != 0)
        {
            stack.pop_back();
            continue;
        }
        // Copies: pushing a frame may move the deque's elements.
        const std::shared_ptr<i_dir> directory = frame.first;
        const std::shared_ptr<i_dir::iterator> iterator = frame.second;
        while (iterator->Get().Code() == 0 && !stop.load())
        {
            if (!visitor.Visit(*directory, *iterator))
                return;
            const uint32_t type = iterator->GetType();
            if (type <= 127)
            {
                iterator->Next();
                continue;
            }
            if (IsLink(type))
            {
                if (const char16_t* target = iterator->GetLinkTarget())
                {
                    // A link that leads back to a folder above it is met again with the same
                    // target text and is not followed a second time, which keeps such a loop from
                    // running forever.
                    if (!entered.insert(target).second)
                    {
                        iterator->Next();
                        continue;
                    }
                }
            }
            // The entry is opened while the iterator still stands on it. The step to the next
            // entry before the break lets the parent go on after this child; without it the same
            // folder would be entered again.
            std::shared_ptr<i_dir> child(std::unique_ptr<i_dir>(directory->OpenEntry(*iterator)));
            // A sub-folder that cannot be opened is skipped; its error must not end the walk of its parent.
            if (!child)
                directory->Take();
            stack.emplace_back(std::move(child), nullptr);
            iterator->Next();
            break;
        }
    }
}

} // namespace FileManagement

namespace File
{

namespace
{

struct Node
{
    rio_dir* folder;
    // Set once the folder has been listed, or from the start for a link, whose contents must not
    // be touched.
    bool entered;
};

void Record(Common::Error& result, rio_dir& folder)
{
    // The error is taken only while none is held, so the first failure survives later ones.
    if (result.Code() == 0)
        result = folder.Take();
}

} // namespace

Common::Error RemoveDirectoryTree(rio_dir& start, bool keepStart)
{
    Common::Error result;
    bool startIsLink = false;
    if (!keepStart)
    {
        std::unique_ptr<i_dir::iterator> self(start.StatSelf());
        // A start that is a link goes into the list as already entered, so only the link is
        // removed.
        if (self && self->Get().Code() == 0)
            startIsLink = self->GetType() == 150 || self->GetType() == 151;
    }
    std::list<Node> work;
    work.push_front({&start, startIsLink});
    // Folders the walk opened are released when it leaves, also by an exception.
    struct Opened
    {
        // A reference, so the destructor sees the nodes still waiting at the moment of leaving.
        // The start folder belongs to the caller and is left out.
        std::list<Node>& work;
        rio_dir* start;
        ~Opened()
        {
            for (Node& node : work)
            {
                if (node.folder != start)
                    node.folder->Release();
            }
        }
    } opened{work, &start};

    while (!work.empty())
    {
        Node& node = work.front();
        rio_dir& folder = *node.folder;
        if (!node.entered)
        {
            // Set before the listing, so a folder that cannot be listed is still tried for removal
            // on the next round instead of being listed forever.
            node.entered = true;
            std::unique_ptr<i_dir::iterator> iterator(folder.NewIterator());
            if (!iterator)
            {
                Record(result, folder);
                continue;
            }
            // Names are gathered first and deleted after the iterator is gone, so the folder does
            // not change under its own listing.
            std::vector<std::u16string> files;
            for (; iterator->Get().Code() == 0; iterator->Next())
            {
                const uint32_t type = iterator->GetType();
                if (type == 128 || type == 150 || type == 151)
                {
                    rio_dir* child = folder.OpenEntry(*iterator);
                    if (!child)
                        Record(result, folder);
                    else
                        work.push_front({child, type != 128});
                }
                else if (type <= 127)
                    files.emplace_back(iterator->GetName());
            }
            iterator.reset();
            for (auto name = files.rbegin(); name != files.rend(); ++name)
            {
                folder.DeleteFile(name->c_str());
                Record(result, folder);
            }
            continue;
        }
        // Entered: this folder's subtree is gone (or was never to be listed); remove the folder itself.
        const std::list<Node>::iterator position = work.begin();
        // Start was put in first and others only in front of it, so the last node left is start.
        const bool last = std::next(position) == work.end();
        if (last && keepStart)
        {
            work.erase(position);
            return result;
        }
        folder.RemoveFolder(u".");
        Record(result, folder);
        // The node leaves the list before its folder is released; otherwise an exception could
        // make the guard release it twice.
        work.erase(position);
        if (&folder != &start)
            folder.Release();
    }
    return result;
}

} // namespace File

/*
 * Implements a directory tree in memory behind the rio_dir interface, with faults that tests
 * plant. OpenRoot gives the first directory object, and further directories and iterators come
 * from it; each shares ownership of the tree and counts itself in live. An operation first passes
 * through Failed, which logs the call and looks for a planted fault, and only then touches the
 * nodes. The mutex covers the log and the faults but not the nodes, specialDirs or passwords, so
 * the tree must not change while another thread walks it.
 */
#include "support/memory_dir.h"

#include <algorithm>

#include "core/strings/strings.h"

namespace TestSupport
{

namespace
{

Common::LineTag Tag(const char* function)
{
    return Common::MakeLineTag("tests/support/memory_dir", function, 1);
}

Common::Error Failure(uint32_t code, const char* function)
{
    return Common::Error::Create(code, Tag(function));
}

using NodePtr = std::shared_ptr<MemoryTree::Node>;

// Holds its own copy of the entry list, so entries added to or removed from the folder later do
// not disturb a running iteration. The shared pointers keep a removed node readable.
class MemoryIterator : public i_dir::iterator
{
public:
    // All entries of a folder, or one entry alone.
    MemoryIterator(std::shared_ptr<MemoryTree> tree, std::vector<NodePtr> entries)
        : tree_(std::move(tree)), entries_(std::move(entries))
    {
        ++tree_->live;
        Arrive();
    }
    ~MemoryIterator() override { --tree_->live; }

    void Next() override
    {
        ++position_;
        Arrive();
    }
    // Past the last entry the getters answer with an empty name, zeros and a null link target
    // instead of reading outside the list.
    const char16_t* GetName() const override { return Current() ? Current()->name.c_str() : u""; }
    uint64_t GetSize() const override { return Current() ? Current()->size : 0; }
    uint32_t GetType() const override { return Current() ? Current()->type : 0; }
    const char16_t* GetLinkTarget() const override
    {
        return Current() && !Current()->target.empty() ? Current()->target.c_str() : nullptr;
    }
    const MemoryTree::Node* Current() const
    {
        return position_ < entries_.size() ? entries_[position_].get() : nullptr;
    }

private:
    // Runs for the first entry too, so an iterator over an empty folder holds kEndOfData from the
    // start. An entry with a fault sets its code but can still be read, and Next can go past it.
    void Arrive()
    {
        if (position_ >= entries_.size())
            Set(Failure(File::kEndOfData, "Next"));
        else if (entries_[position_]->entryFault)
            Set(Failure(entries_[position_]->entryFault, "Next"));
    }

    std::shared_ptr<MemoryTree> tree_;
    std::vector<NodePtr> entries_;
    std::size_t position_ = 0;
};

class MemoryDir : public rio_dir
{
public:
    MemoryDir(std::shared_ptr<MemoryTree> tree, NodePtr node) : tree_(std::move(tree)), node_(std::move(node))
    {
        ++tree_->live;
        // The root gives "\" and the folder "a/b" gives "\a\b\". The text is built once, so a
        // later rename does not show in an open directory.
        path_ = u"\\";
        std::string parts = tree_->PathOf(node_.get());
        for (char16_t unit : U16(parts))
            path_ += unit == u'/' ? u'\\' : unit;
        if (!parts.empty())
            path_ += u'\\';
    }
    ~MemoryDir() override { --tree_->live; }

    rio_dir* OpenSubdir(const char16_t* path) override { return Open("OpenSubdir", path); }
    rio_dir* OpenEntry(const iterator& entry) override { return Open("OpenEntry", entry.GetName()); }
    rio_dir* OpenContainer(const char16_t*& path) override
    {
        // Splits after the last separator: with "\" as one, "a\b\c.zip" opens "a\b\" and leaves
        // path at "c.zip". Without a separator the container is "." and this same folder is opened
        // again. When the open fails, path stays as it was.
        const char16_t* name = path;
        for (const char16_t* p = path; *p; ++p)
        {
            if (IsSeparator(*p))
                name = p + 1;
        }
        const std::u16string container(path, name);
        rio_dir* opened = Open("OpenContainer", container.empty() ? u"." : container.c_str());
        if (opened)
            path = name;
        return opened;
    }
    rio_dir* OpenSpecialDir(uint32_t type) override
    {
        if (Failed("OpenSpecialDir", Key()))
            return nullptr;
        const auto special = tree_->specialDirs.find(type);
        if (special == tree_->specialDirs.end())
            return rio_dir::OpenSpecialDir(type);
        // The mapped path counts from the root, whatever folder this object stands for.
        const NodePtr found = tree_->Resolve(tree_->root, U16(special->second));
        if (!found)
        {
            Set(Failure(File::kNotFound, "OpenSpecialDir"));
            return nullptr;
        }
        return new MemoryDir(tree_, found);
    }
    iterator* NewIterator() override
    {
        if (Failed("NewIterator", Key()))
            return nullptr;
        return new MemoryIterator(tree_, Target()->children);
    }
    iterator* StatEntry(const char16_t* name) override
    {
        // In the root Key() is empty, so the key for "x.txt" is "/x.txt"; a fault planted for it
        // needs that leading slash.
        const std::string key = Key() + "/" + U8(name);
        if (Failed("StatEntry", key))
            return nullptr;
        const NodePtr child = Child(name);
        if (!child)
        {
            Set(Failure(File::kNotFound, "StatEntry"));
            return nullptr;
        }
        return new MemoryIterator(tree_, {child});
    }
    iterator* StatSelf() override
    {
        if (Failed("StatSelf", Key()))
            return nullptr;
        // Takes node_ and not Target(), so a junction describes itself and not the folder it
        // opens.
        return new MemoryIterator(tree_, {node_});
    }
    const char16_t* GetPath() const override { return path_.c_str(); }
    void IOCTL(void* request) override
    {
        if (Failed("IOCTL", Key()))
            return;
        // The request is read as a SetPasswordRequest without a look at its kind, so callers must
        // pass no other.
        const auto* password = static_cast<const File::SetPasswordRequest*>(request);
        tree_->passwords = {U8(password->user), U8(password->password), U8(password->path)};
        rio_dir::IOCTL(request);
    }
    void Release() override { delete this; }

    void DeleteFile(const char16_t* name) override { Remove("DeleteFile", name, false); }
    void RenameEntry(const char16_t* from, const char16_t* to) override
    {
        if (Failed("RenameEntry", Key() + "/" + U8(from)))
            return;
        const NodePtr child = Child(from);
        if (!child)
            return Set(Failure(File::kNotFound, "RenameEntry"));
        // Renaming an entry to its own name ends here as well, because the lookup finds the entry
        // itself.
        if (Child(to))
            return Set(Failure(File::kAlreadyExists, "RenameEntry"));
        child->name = to;
    }
    void MakeFolder(const char16_t* name, uint32_t) override
    {
        if (Failed("MakeFolder", Key() + "/" + U8(name)))
            return;
        if (Child(name))
            return Set(Failure(File::kAlreadyExists, "MakeFolder"));
        tree_->Add(Key().empty() ? U8(name) : Key() + "/" + U8(name));
    }
    void RemoveFolder(const char16_t* name) override { Remove("RemoveFolder", name, true); }

private:
    std::string Key() const { return tree_->PathOf(node_.get()); }
    // A junction opens the folder it names.
    NodePtr Target() const { return MemoryTree::Node::Opened(node_); }

    // Logs before it looks for a fault, so failed calls appear in the log too. True means the
    // caller must stop; with code 0 it stops without an error being set.
    bool Failed(const char* operation, const std::string& key)
    {
        tree_->Record(operation, key);
        const MemoryTree::Fault* fault = tree_->FaultOf(operation, key);
        if (!fault)
            return false;
        if (fault->code)
            Set(Failure(fault->code, operation));
        return true;
    }

    NodePtr Child(const char16_t* name) const
    {
        for (const NodePtr& child : Target()->children)
        {
            if (child->name == name)
                return child;
        }
        return nullptr;
    }

    rio_dir* Open(const char* operation, const char16_t* path)
    {
        const std::u16string text = path ? path : u"";
        std::string key = Key();
        const std::string relative = U8(text);
        // The key joins this folder's path and the text as given: "sub" opened in "a" is "a/sub",
        // while "." keeps the key "a".
        if (text != u".")
            key = key.empty() ? relative : key + "/" + relative;
        if (Failed(operation, key))
            return nullptr;
        const NodePtr found = tree_->Resolve(node_, text);
        if (!found)
        {
            Set(Failure(File::kNotFound, operation));
            return nullptr;
        }
        return new MemoryDir(tree_, found);
    }

    void Remove(const char* operation, const char16_t* name, bool folder)
    {
        const bool self = std::u16string(name) == u".";
        if (Failed(operation, self ? Key() : Key() + "/" + U8(name)))
            return;
        NodePtr victim = self ? node_ : Child(name);
        // The root has no parent to be taken out of, so removing it gives kNotFound.
        if (!victim || !victim->parent)
            return Set(Failure(File::kNotFound, operation));
        // Only RemoveFolder refuses a folder with entries; a junction can go whatever it holds, as
        // its target stays in place.
        if (folder && victim->type >= 128 && !victim->linked && !victim->children.empty())
            return Set(Failure(0x40015, operation)); // not empty
        auto& siblings = victim->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), victim), siblings.end());
    }

    std::shared_ptr<MemoryTree> tree_;
    NodePtr node_;
    std::u16string path_;
};

} // namespace

std::u16string U16(const std::string& text)
{
    Common::String out;
    Strings::Utf8ToUtf16(out, text.data(), text.size());
    return out;
}

std::string U8(const std::u16string& text)
{
    std::string out;
    Strings::Utf16ToUtf8(out, text.c_str());
    return out;
}

MemoryTree::MemoryTree() : root(std::make_shared<Node>()) {}

std::shared_ptr<MemoryTree> MemoryTree::Create()
{
    // The constructor is private, which rules out make_shared. A shared_ptr must own the tree,
    // because OpenRoot calls shared_from_this.
    return std::shared_ptr<MemoryTree>(new MemoryTree());
}

MemoryTree::Node* MemoryTree::Find(const std::string& path)
{
    NodePtr found = Resolve(root, U16(path));
    return found.get();
}

MemoryTree::Node& MemoryTree::Add(const std::string& path, uint32_t type, uint64_t size,
                                  const std::u16string& target)
{
    // For "a/b/c.txt" the parent is "a/b" and the name "c.txt"; without a slash the parent is the
    // root. An existing entry of the same name is not looked for here; MakeFolder does that before
    // it calls.
    const std::size_t slash = path.rfind('/');
    Node* parent = slash == std::string::npos ? root.get() : Find(path.substr(0, slash));
    auto node = std::make_shared<Node>();
    node->name = U16(slash == std::string::npos ? path : path.substr(slash + 1));
    node->type = type;
    node->size = size;
    node->target = target;
    node->parent = parent;
    parent->children.push_back(node);
    return *node;
}

MemoryTree::Node& MemoryTree::AddJunction(const std::string& path, const std::string& targetPath, uint32_t type)
{
    Node& junction = Add(path, type, 0, U16(targetPath));
    // The target must exist by now, otherwise the junction opens itself. The same happens once the
    // target node is gone, since the link is weak.
    junction.junction = Resolve(root, U16(targetPath));
    junction.linked = true;
    return junction;
}

void MemoryTree::Fail(const std::string& operation, const std::string& key, Fault fault)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A second fault for the same operation and key replaces the first, along with its remaining
    // skip count.
    faults_[{operation, key}] = fault;
}

void MemoryTree::FailEntry(const std::string& path, uint32_t code)
{
    // The entry must exist already, as the result of Find is used unchecked.
    Find(path)->entryFault = code;
}

std::unique_ptr<rio_dir> MemoryTree::OpenRoot()
{
    return std::unique_ptr<rio_dir>(new MemoryDir(shared_from_this(), root));
}

std::vector<std::string> MemoryTree::Log() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

void MemoryTree::ClearLog()
{
    std::lock_guard<std::mutex> lock(mutex_);
    log_.clear();
}

std::string MemoryTree::PathOf(const Node* node) const
{
    std::string path;
    // Climbs from the node to the root, putting each name in front: "b", then "a/b". A folder
    // reached through a junction therefore reports its own place in the tree, not the way taken to
    // it.
    for (; node && node->parent; node = node->parent)
        path = path.empty() ? U8(node->name) : U8(node->name) + "/" + path;
    return path;
}

void MemoryTree::Record(const std::string& operation, const std::string& key)
{
    std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back(operation + " " + key);
}

const MemoryTree::Fault* MemoryTree::FaultOf(const std::string& operation, const std::string& key) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = faults_.find({operation, key});
    if (found == faults_.end())
        return nullptr;
    // With skip 2 the first two calls pass and count down to 0; the third and later ones fail. The
    // count changes inside a const method, hence the mutable map.
    if (found->second.skip > 0)
    {
        --found->second.skip;
        return nullptr;
    }
    // The pointer stays valid after the lock is released, since map elements do not move and none
    // is erased.
    return &found->second;
}

// Parts separated by "/" or "\"; "." and empty parts stay; only folder kinds are entered (junctions lead on).
std::shared_ptr<MemoryTree::Node> MemoryTree::Resolve(const std::shared_ptr<Node>& from, const std::u16string& path)
{
    NodePtr current = from;
    std::u16string part;
    auto step = [&]() -> bool {
        if (part.empty() || part == u".")
            return true;
        // Junctions are followed on leaving a node, not on reaching it. For "j/x" the first step
        // yields j itself and the second looks for x in the folder j opens, while the path "j"
        // alone returns the junction node.
        NodePtr base = Node::Opened(current);
        NodePtr next;
        for (const NodePtr& child : base->children)
        {
            if (child->name == part)
                next = child;
        }
        current = next;
        part.clear();
        return current != nullptr;
    };
    for (char16_t unit : path)
    {
        if (unit == u'/' || unit == u'\\')
        {
            if (!step())
                return nullptr;
        }
        else
            part += unit;
    }
    // The last part has no separator behind it, so it needs a step of its own; an empty path
    // returns the starting node.
    return step() ? current : nullptr;
}

} // namespace TestSupport

#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "file/dir.h"

namespace TestSupport
{

// An in-memory directory tree for unit tests: entries of any file type, link targets, junctions onto other
// folders, a failure at any operation or entry, and a log of the calls. Paths use "/" between parts and
// name folders from the root ("" is the root, "a/b" a folder). The directories keep the default separator
// answers (IsSeparator, GetSeparator); GetPath gives "\" + the parts each followed by "\".
class MemoryTree : public std::enable_shared_from_this<MemoryTree>
{
public:
    struct Node
    {
        std::u16string name;
        uint32_t type = 128;
        uint64_t size = 0;
        std::u16string target;       // link target text
        std::weak_ptr<Node> junction; // folder that a junction opens instead of itself (weak: links may loop)
        bool linked = false;          // a junction or directory link

        // The folder this node opens: its junction target, or itself.
        static std::shared_ptr<Node> Opened(const std::shared_ptr<Node>& node)
        {
            const std::shared_ptr<Node> target = node->junction.lock();
            return target ? target : node;
        }
        std::vector<std::shared_ptr<Node>> children;
        Node* parent = nullptr;
        uint32_t entryFault = 0; // an iterator reaching this entry holds this code
    };

    // A failure of one operation on one folder (or, for the write side, on one name in it).
    struct Fault
    {
        uint32_t code;     // 0: the operation gives no result and leaves no error
        uint32_t skip = 0; // passes that succeed before the fault fires
    };

    static std::shared_ptr<MemoryTree> Create();

    // Adds an entry below its folder (which must exist); returns the new node.
    Node& Add(const std::string& path, uint32_t type = 128, uint64_t size = 0, const std::u16string& target = u"");
    // Adds a folder-kind entry that opens the folder at targetPath, its link target text.
    Node& AddJunction(const std::string& path, const std::string& targetPath, uint32_t type = 150);
    Node* Find(const std::string& path);

    // operation: "OpenSubdir", "OpenEntry", "OpenContainer", "OpenSpecialDir", "NewIterator", "StatEntry",
    // "StatSelf", "DeleteFile", "RenameEntry", "MakeFolder", "RemoveFolder", "IOCTL"; key: the folder's path,
    // or for operations on a name "folder/name".
    void Fail(const std::string& operation, const std::string& key, Fault fault);
    void FailEntry(const std::string& path, uint32_t code);

    std::unique_ptr<rio_dir> OpenRoot();
    // "Operation key" lines in call order.
    std::vector<std::string> Log() const;
    void ClearLog();

    // The folders OpenSpecialDir opens by type; other types are not supported.
    std::map<uint32_t, std::string> specialDirs;
    // Last SPWD request seen: user, password, path (UTF-8).
    std::vector<std::string> passwords;
    // Live directory and iterator objects.
    std::atomic<int> live{0};

    // Internal, used by the directory objects.
    std::string PathOf(const Node* node) const;
    void Record(const std::string& operation, const std::string& key);
    const Fault* FaultOf(const std::string& operation, const std::string& key) const;
    std::shared_ptr<Node> Resolve(const std::shared_ptr<Node>& from, const std::u16string& path);
    std::shared_ptr<Node> root;

private:
    MemoryTree();
    mutable std::mutex mutex_;
    std::vector<std::string> log_;
    mutable std::map<std::pair<std::string, std::string>, Fault> faults_;
};

std::u16string U16(const std::string& text);
std::string U8(const std::u16string& text);

} // namespace TestSupport

#pragma once

#include <memory>
#include <string>

#include "file/dir.h"
#include "services/fault_fixture.h"
#include "services/files/drives_folder.h"

namespace StandIn
{

// The user and password a root asks for before it opens anything (empty user: none asked).
struct RootCredentials
{
    std::string user;
    std::string password;
};

// A root over a real directory: directory descriptors, readdir iterators, lstat-based types.
// A confined root reads every path relative to itself and never lets one leave it (openat2 with
// RESOLVE_BENEATH); the local root is "/" and takes absolute paths. Null when the directory cannot be opened.
// Fault points: "files.open" (subject: the path opened), "files.entry" (subject: folder path + name, index:
// entries delivered before it; the iterator then holds the error), "files.change" (subject: the name).
// With drives, the root's special folder 138 lists them; without, the root has no special folders.
std::unique_ptr<rio_dir> OpenDirectoryRoot(const std::string& directory, bool confined,
                                           std::shared_ptr<const RootCredentials> required = nullptr,
                                           DrivesSource drives = nullptr,
                                           std::shared_ptr<FaultFixture> faults = nullptr);

// The code the stand-in gives an errno value: ENOENT and ENOTDIR 0x40011, EEXIST 0x40013, EACCES, EPERM
// and an escaping path 0x40014, others a code of the stand-in's facility.
uint32_t ErrnoToCode(int error);

} // namespace StandIn

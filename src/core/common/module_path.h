#pragma once

#include <string>

namespace Common
{

// Absolute path of the file this code was loaded from (may be empty), and its last component.
std::string GetModulePath();
std::string GetModuleFileName();

namespace Detail
{

// The absolute form of a loader-reported name that contains a "/": relative names start from the
// working directory; "." and empty components are dropped and ".." goes up, never above "/".
std::string AbsoluteModulePath(const std::string& name, const std::string& workingDirectory);

} // namespace Detail

} // namespace Common

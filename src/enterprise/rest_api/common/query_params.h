#pragma once

#include <cstdint>
#include <string>

#include "core/common/guid.h"

// A sort parameter: "asc(field)" or "desc(field)".
struct SortFunc
{
    std::string field;
    bool ascending;
};

// Converters of query-parameter values. Each refusal is the invalid-parameter error (0x2900002) with the
// offending value in the place of the parameter name.
bool ToBool(const std::string& value);
uint64_t ToNumber(const std::string& value);
Common::Guid ToGuid(const std::string& value);
SortFunc ToSortFunc(const std::string& value);

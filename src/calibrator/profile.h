#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "calibrator/command_table.h"

namespace tavrel::calibrator {

// A lab's calibrator described in JSON (format in docs/calibrators.md), or the Russian message naming
// the field that is wrong.
struct TProfileResult {
    std::optional<TCommandTable> Table;
    std::string Error;
};

TProfileResult ParseProfile(std::string_view Json);
TProfileResult LoadProfile(const std::string& Path);

}  // namespace tavrel::calibrator

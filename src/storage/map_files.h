#pragma once

#include <string>

#include "base/strings.h"

// Small files in the state directory that each hold one printed map. Nothing here locks: a reader meets the old map
// or the new one, and whoever reads, changes and writes back has to keep others from doing the same.
namespace wayhouse::storage {

/// A missing file is mentioned on the console and gives the empty map. One that holds no map throws.
base::TextMap readMapFromFile(const std::string& file_name);

void writeMapToFile(const std::string& file_name, const base::TextMap& map);

}  // namespace wayhouse::storage

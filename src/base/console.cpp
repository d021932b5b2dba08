#include "base/console.h"

namespace wayhouse::base::detail {

void write_line(std::FILE* stream, std::string line) {
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

}  // namespace wayhouse::base::detail

#include "base/console.h"

namespace wayhouse::base {

void use_line_buffering() { std::setvbuf(stdout, nullptr, _IOLBF, 0); }

void detail::write_line(std::FILE* stream, std::string line) {
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

}  // namespace wayhouse::base

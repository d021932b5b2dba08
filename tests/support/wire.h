#pragma once

#include <string>
#include <utility>

#include "http/connection.h"

namespace wayhouse {

/// A connection that delivers given bytes a few at a time, so that every line and body is split over several reads.
class Wire final : public http::ConnFunctionsBundle {
 public:
  explicit Wire(std::string incoming = "") : incoming_(std::move(incoming)) {}

  std::string sent;

 private:
  std::size_t receive(std::span<char> buffer) override {
    const auto count = incoming_.copy(buffer.data(), 7, position_);
    position_ += count;
    return count;
  }

  void send(std::string_view bytes) override { sent += bytes; }

  std::string incoming_;
  std::size_t position_ = 0;
};

}  // namespace wayhouse

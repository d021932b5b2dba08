#pragma once

#include <condition_variable>
#include <cstddef>
#include <string_view>

#include "base/guarded.h"

namespace wayhouse::server {

/// While it is decoded, logged and shown to the scripts, a form costs many times its size (http/limits.h), and some
/// hundred bytes for each field however short, and the allocator keeps for each thread what that thread has used. So
/// forms large in either are served a few at a time, the others
/// waiting with their bodies read but not decoded, and each gives the memory back to the system when it is done. Safe
/// to use from any thread.
class LargeForms {
 public:
  /// Serving a request while it lives. Take it once the body has arrived and give it up before the answer is sent, so
  /// that no wait on a browser holds it.
  class Turn {
   public:
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn();

   private:
    friend LargeForms;
    explicit Turn(LargeForms* forms) : forms_(forms) {}
    LargeForms* forms_;  ///< None for a small body.
  };

  /// Waits, if the body is large or the fields of the query (without its "?") and the body together are many, until
  /// fewer than `at_once` such ones are served. Returns at once for a small one, as every form of the game is.
  Turn enter(std::string_view query, std::string_view body);

  static constexpr std::size_t large = std::size_t{64} << 10;
  static constexpr std::size_t many_fields = 1024;
  static constexpr int at_once = 2;

 private:
  base::Guarded<int> serving_;
  std::condition_variable changed_;
};

}  // namespace wayhouse::server

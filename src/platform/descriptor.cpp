/*
 * Waits on descriptors with poll, and builds a one-time flag from a pipe so that one poll can
 * watch the flag and a socket together.
 */
#include "platform/descriptor.h"

#include <array>
#include <cerrno>
#include <span>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace wayhouse::platform {
namespace {

bool poll_for(std::span<pollfd> descriptors, Timeout limit) {
  for (;;) {
    const int ready = ::poll(descriptors.data(), descriptors.size(), static_cast<int>(limit.count()));
    if (ready >= 0) return ready > 0;
    // A signal that interrupts poll is no failure, so the wait starts again.
    if (errno != EINTR) throw_errno("poll");
  }
}

}  // namespace

Descriptor::~Descriptor() {
  if (*this) ::close(number_);
}

Event::Event() {
  std::array<int, 2> ends{};
  // Without O_NONBLOCK, set() would block on a full pipe.
  if (::pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0) throw_errno("pipe");
  read_end_ = Descriptor(ends[0]);
  write_end_ = Descriptor(ends[1]);
}

void Event::set() {
  // The byte is never read, so the pipe stays readable. A full pipe means the flag is set already.
  [[maybe_unused]] const auto written = ::write(write_end_.get(), "!", 1);
}

bool Event::wait(Timeout limit) const { return wait_until_ready(read_end_, Readiness::input, limit); }

bool Event::wait_for_input(const Descriptor& other, Timeout limit) const {
  std::array descriptors{pollfd{other.get(), POLLIN, 0}, pollfd{read_end_.get(), POLLIN, 0}};
  // The poll also succeeds when just the flag is set, so the first entry's own result decides. A
  // hang-up or error on it counts as input too.
  return poll_for(descriptors, limit) && descriptors[0].revents != 0;
}

bool wait_until_ready(const Descriptor& descriptor, Readiness readiness, Timeout limit) {
  // The events that came back are not examined, so a broken descriptor counts as ready.
  pollfd request{descriptor.get(), readiness == Readiness::input ? short{POLLIN} : short{POLLOUT}, 0};
  return poll_for({&request, 1}, limit);
}

void throw_errno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace wayhouse::platform

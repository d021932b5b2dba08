#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/descriptor.h"

namespace wayhouse::platform {

/// Runs the program's main action with the process prepared for networking: with as many descriptors as the system
/// lets it have, and an allocator that gives large blocks back at once. A standard stream that is closed leads to
/// /dev/null from then on.
void with_network_init(const std::function<void()>& action);

/// How many descriptors the process may have open at once.
std::uint64_t descriptor_limit();

/// Opens the proxy's address in the player's browser and returns at once. Throws when nothing could be started.
void open_browser(std::uint16_t port);

/// std::system, except that it does not make the whole process deaf to Ctrl-C while it waits.
int run_shell_command(const std::string& command);

/// Returns to the system the memory that is free, which the allocator would keep for later. Takes a few milliseconds
/// when much is free.
void give_back_free_memory();

/// Marks the calling thread as one that no page waits for: waking it no longer pushes aside the thread that woke it.
/// It keeps its full share of the processor.
void run_thread_in_background();

/// From now on the first SIGINT or SIGTERM sets the event that this returns, and a second one ends the process at once.
/// Unless it is being ignored, SIGHUP can be the first too, but never the second.
const Event& catch_stop_signals();

}  // namespace wayhouse::platform

/*
 * Sets up the shared services and gives the log compressor a callback that pauses up to 100 ms and
 * returns false once a stop is requested.
 */
#include "server/services.h"

namespace wayhouse::server {
namespace {

/// Whether to go on.
bool pace_chunks(const platform::Event& stop) { return !stop.wait(std::chrono::milliseconds(100)); }

}  // namespace

// The member and the callback both refer to the caller's event, which therefore has to outlive
// this object.
Services::Services(const platform::Event& stop_requested, const http::Options& options)
    : stop_requested(stop_requested),
      resources(options),
      data_files(options),
      old_logs(resources.databases, [&stop_requested] { return pace_chunks(stop_requested); }) {}

}  // namespace wayhouse::server

#include "server/services.h"

#include "base/errors.h"

namespace wayhouse::server {
namespace {

void pace_chunks(const platform::Event& stop) {
  if (stop.wait(std::chrono::milliseconds(100))) throw base::UserError("compression will go on after the next login");
}

}  // namespace

Services::Services(const platform::Event& stop_requested, const http::Options& options)
    : stop_requested(stop_requested),
      resources(options),
      data_files(options),
      old_logs(resources.databases, [&stop_requested] { pace_chunks(stop_requested); }) {}

}  // namespace wayhouse::server

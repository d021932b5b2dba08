#include "base/threads.h"

#include "base/console.h"

namespace wayhouse::base {
namespace {

// Enough for a few pages at once; what a burst needed beyond that is given back.
constexpr std::size_t max_idle_threads = 16;

}  // namespace

void run_reporting_failure(const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& error) {
    error_line("wayhouse: {}", error.what());
  }
}

std::jthread start_thread(std::function<void()> work) {
  return std::jthread([work = std::move(work)] { run_reporting_failure(work); });
}

TaskPool::~TaskPool() {
  wait_until_idle();
  Workers to_join;
  const auto state = state_.lock();
  state->closing = true;
  for (auto& worker : state->workers) worker.wake.notify_one();
  to_join.splice(to_join.end(), state->workers);
  to_join.splice(to_join.end(), state->retired);
}

void TaskPool::start(std::function<void()> task) {
  const auto state = state_.lock();
  if (!state->idle.empty()) {
    const auto worker = state->idle.back();
    state->idle.pop_back();
    worker->task = std::move(task);
    worker->wake.notify_one();
    return;
  }
  Workers fresh(1);
  const auto worker = fresh.begin();
  worker->task = std::move(task);
  worker->thread = start_thread([this, worker] { work(worker); });
  state->workers.splice(state->workers.end(), fresh);
}

void TaskPool::wait_until_idle() {
  auto state = state_.lock();
  state.wait(became_idle_, [&] { return state->all_idle(); });
}

bool TaskPool::wait_until_idle(std::chrono::milliseconds limit) {
  auto state = state_.lock();
  return state.wait_for(became_idle_, limit, [&] { return state->all_idle(); });
}

void TaskPool::work(Workers::iterator self) {
  auto task = std::exchange(self->task, nullptr);
  while (task) {
    run_reporting_failure(task);
    task = nullptr;  // What a task holds is let go before the pool counts as idle.
    task = next_task(self);
  }
}

/// Waits among the idle workers. Returns no task when this thread is to end.
std::function<void()> TaskPool::next_task(Workers::iterator self) {
  Workers to_join;
  auto state = state_.lock();
  const bool retiring = state->idle.size() >= max_idle_threads;
  if (retiring) {
    to_join.swap(state->retired);
    state->retired.splice(state->retired.end(), state->workers, self);
  } else {
    state->idle.push_back(self);
  }
  if (state->all_idle()) became_idle_.notify_all();
  if (!retiring) state.wait(self->wake, [&] { return self->task || state->closing; });
  return std::exchange(self->task, nullptr);
}

}  // namespace wayhouse::base

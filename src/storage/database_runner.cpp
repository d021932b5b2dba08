#include "storage/database_runner.h"

#include "base/console.h"
#include "base/errors.h"
#include "base/threads.h"
#include "platform/process.h"

namespace wayhouse::storage {
namespace {

// Writes wait for a lock in tries and pauses of a slice of the lock wait each, so that whoever asks or stops does not
// have to sit out a whole wait before their own.
constexpr int slices = 50;

}  // namespace

DatabaseRunner::DatabaseRunner(Opener open, Restore restore, std::chrono::milliseconds lock_wait)
    : open_(std::move(open)),
      restore_(std::move(restore)),
      lock_wait_(lock_wait),
      thread_(base::start_thread([this] { runQueue(); })) {}

void DatabaseRunner::post(DatabaseAction write) {
  ++unfinished_;
  enqueue([this, write = std::move(write)]() mutable { writes_.push_back(std::move(write)); });
}

void DatabaseRunner::ask(const DatabaseAction& action) {
  runInTurn([&] {
    // A lock that has outlasted a whole wait is not waited for again, so that whoever asks several times in a row sits
    // out one wait at most. A try that does not wait still finds out whether the lock has gone.
    const auto lock_wait = lockout_ == Lockout::outlasted ? std::chrono::milliseconds(0) : lock_wait_;
    if (auto kept = makeWrites(lock_wait)) throw *std::move(kept);
    try {
      action(database_);
    } catch (const DatabaseError& error) {
      learn(&error, lock_wait);
      throw;
    }
    learn(nullptr, lock_wait);
  });
}

bool DatabaseRunner::makePosted() {
  // Trying would only wait for the lock, and for the runner's turn, to learn what is known: the writes are kept.
  if (lockout_ != Lockout::none) return false;
  bool made = false;
  runInTurn([&] { made = !makeWrites(lock_wait_ / slices); });
  return made;
}

void DatabaseRunner::runInTurn(const std::function<void()>& job) {
  const auto task = std::make_shared<std::packaged_task<void()>>(job);
  auto done = task->get_future();
  enqueue([task] { (*task)(); });
  done.get();
}

void DatabaseRunner::finish() {
  close();
  if (thread_.joinable()) thread_.join();
}

void DatabaseRunner::enqueue(std::function<void()> job) {
  if (!queue_.push(std::move(job))) throw base::InternalError("The database has been closed");
}

void DatabaseRunner::runQueue() {
  platform::run_thread_in_background();
  std::chrono::milliseconds pause{};
  for (bool last = false; !last;) {
    last = queue_.closed();
    for (const auto& job : writes_.empty() ? queue_.take_all() : queue_.take_all(pause)) job();
    if (!writes_.empty()) pause = tryWrites(last ? lock_wait_ : lock_wait_ / slices);
  }
  // Only a file that is to be restored is opened anew for nothing but that: a log that moved stays where it went.
  if (writes_.empty() && restore_ && (lost_ || database_.hasMoved())) {
    if (auto kept = commitFirst(0, lock_wait_)) base::console_line("db action failed: {}", kept->what());
  }
  if (!writes_.empty()) base::console_line("db action failed: gave up {} writes", writes_.size());
}

/// Returns how long to pause before the next try, if any writes are left.
std::chrono::milliseconds DatabaseRunner::tryWrites(std::chrono::milliseconds lock_wait) {
  const auto kept = makeWrites(lock_wait);
  if (kept && kept->locked()) {
    // One line for each whole lock wait.
    if (++tries_locked_out_ % (slices / 2) == 0 || queue_.closed()) reportDbFailure(begin_sql, *kept);
    return lock_wait;
  }
  if (kept) base::console_line("db action postponed: {}", kept->what());
  return lock_wait_;
}

std::optional<DatabaseError> DatabaseRunner::makeWrites(std::chrono::milliseconds lock_wait) {
  const bool any = !writes_.empty();
  auto kept = tryEachWrite(lock_wait);
  // The file that has moved is opened anew by the next try, which has nothing to wait for.
  if (kept && database_.hasMoved()) kept = tryEachWrite(lock_wait);
  if (any) learn(kept ? &*kept : nullptr, lock_wait);
  return kept;
}

std::optional<DatabaseError> DatabaseRunner::tryEachWrite(std::chrono::milliseconds lock_wait) {
  database_.setLockWait(lock_wait);
  if (writes_.size() > 1) {
    if (auto kept = commitFirst(writes_.size(), lock_wait)) return kept;
  }
  while (!writes_.empty()) {
    if (auto kept = commitFirst(1, lock_wait)) return kept;
  }
  tries_locked_out_ = 0;
  return std::nullopt;
}

/// Several writes that fail together for good stay, to be made one by one. One alone is given up.
std::optional<DatabaseError> DatabaseRunner::commitFirst(std::size_t count, std::chrono::milliseconds lock_wait) {
  try {
    if (database_.hasMoved()) {
      auto opened = open_();
      // Where the file that took the place of the lost one vanishes too before it is restored, the first one counts.
      if (!lost_ && restore_) lost_.emplace(std::move(database_));
      database_ = std::move(opened);
      database_.setLockWait(lock_wait);  // Opened anew, it would wait as long as any new handle.
    }
    database_.transaction([&] {
      if (lost_) restore_(database_, *lost_);
      for (std::size_t i = 0; i < count; ++i) writes_[i](database_);
    });
    lost_.reset();
  } catch (const std::exception& error) {
    if (const auto* cause = dynamic_cast<const DatabaseError*>(&error); cause && cause->mayPass()) return *cause;
    if (count > 1) return std::nullopt;
    base::console_line("db action failed: {}", error.what());
  }
  writes_.erase(writes_.begin(), writes_.begin() + static_cast<std::ptrdiff_t>(count));
  unfinished_ -= count;
  return std::nullopt;
}

/// Any failure but a lock means that the try got past it.
void DatabaseRunner::learn(const DatabaseError* failure, std::chrono::milliseconds lock_wait) {
  if (failure == nullptr || !failure->locked()) {
    lockout_ = Lockout::none;
  } else if (lock_wait >= lock_wait_) {
    lockout_ = Lockout::outlasted;
  } else if (lockout_ == Lockout::none) {
    lockout_ = Lockout::met;
  }
}

}  // namespace wayhouse::storage

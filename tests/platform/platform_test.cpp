/*
 * Tests file replacement, the start of the browser and socket errors against the real operating
 * system. Each test works in the current directory of its Sandbox. The failures are brought about
 * with a small disk, a second file system, a changed PATH or a peer that has gone.
 */
#include <sys/stat.h>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "support/sandbox.h"

namespace wayhouse::platform {
namespace {

using Platform = Sandbox;

TEST_F(Platform, AtomicWriteReplacesTheFileAndLeavesOtherTemporariesAlone) {
  // The process id makes this a likely name for the temporary file, so the writer has to find
  // another one.
  const auto taken = fmt::format("temp-file{}.tmp", getpid());
  write_file(taken, "somebody else's");
  write_file("target", "old and longer");
  write_file_atomic("target", ".", "new");
  EXPECT_EQ(read_file("target"), "new");
  EXPECT_THAT(files_in("."), ElementsAre("target", taken));

  EXPECT_THAT(failure_of([] { write_file_atomic("target", "missing", "newer"); }), HasSubstr("missing/temp-file"));
  const NearlyFullDisk disk(10'000);
  EXPECT_THAT(failure_of([] { write_file_atomic("target", ".", std::string(20'000, 'x')); }), HasSubstr("too large"));
  EXPECT_THAT(files_in("."), ElementsAre("target", taken));
  EXPECT_EQ(read_file("target"), "new");
  EXPECT_EQ(console(), "");
}

TEST_F(Platform, AtomicWriteFallsBackWhenTheRenameIsRefused) {
  struct stat here{}, there{};
  // A rename cannot cross file systems, so the fallback is reached only if the two device numbers
  // differ.
  if (stat(".", &here) != 0 || stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev) {
    GTEST_SKIP() << "needs a second file system";
  }
  write_file_atomic("target", "/dev/shm", "text");
  EXPECT_EQ(read_file("target"), "text\n");
  EXPECT_THAT(console(),
              MatchesRegex("windows file write error: .+\n  perfoming an unsafe non-atomic write instead\n"));
  EXPECT_FALSE(file_exists(fmt::format("/dev/shm/temp-file{}.tmp", getpid())));
}

TEST_F(Platform, TheBrowserGetsOurAddressAndNoneOfOurSockets) {
  const Listener listener(0);
  // The list is written under another name and then moved, so that the test cannot read half of
  // it. PATH will hold just this directory, hence the full paths of the tools.
  write_file("xdg-open", "#!/bin/sh\n{ echo \"$@\"; /bin/ls -l /proc/$$/fd; } >partial; /bin/mv partial opened\n");
  std::filesystem::permissions("xdg-open", std::filesystem::perms::owner_all);
  set_env("PATH", "/nowhere");
  EXPECT_THAT(failure_of([] { open_browser(18481); }), HasSubstr("xdg-open"));

  set_env("PATH", std::filesystem::current_path());
  open_browser(18481);
  ASSERT_TRUE(eventually([] { return file_exists("opened"); }));
  EXPECT_THAT(read_file("opened"), StartsWith("http://localhost:18481/\n"));
  EXPECT_THAT(read_file("opened"), Not(testing::ContainsRegex(" ([3-9]|[1-9][0-9]+) -> socket")));
}

TEST_F(Platform, SendingToAClosedPeerFailsWithoutASignal) {
  const ReservedPort port;
  Listener listener(port.number());
  auto client = newTCPSocket();
  client.connect(resolve_host("localhost")->front(), port.number(), 10s);
  client.send("x", 10s);
  listener.accept();
  const auto flood = [&] {
    // Early sends may still fit into the socket buffers, so it takes many to meet the error.
    for (int i = 0; i < 1000; ++i) client.send(std::string(100'000, 'x'), 10s);
  };
  EXPECT_THAT(failure_of(flood), StartsWith("send: "));
  // The first failure may be a reset; sending again after it gives the broken pipe that would
  // normally raise SIGPIPE.
  EXPECT_THAT(failure_of(flood), StartsWith("send: "));
}

}  // namespace
}  // namespace wayhouse::platform

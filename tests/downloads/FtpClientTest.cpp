// The libcurl FTP layer against a real pyftpdlib server on 127.0.0.1.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <QTemporaryDir>
#include <csignal>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/Gbk.h"
#include "common/UGlobals.h"
#include "platform/FtpClient.h"
#include "support/FtpServer.h"
#include "support/GlobalStateGuard.h"
#include "support/WholeFile.h"

namespace fs = std::filesystem;

namespace {

// Missing parent folders are created first. The bytes run through a to z by position, so 28 bytes
// end in "zab" and the whole-file comparisons below compare known content.
void WriteFile(const fs::path& p, size_t size) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  for (size_t i = 0; i < size; ++i) f.put(static_cast<char>('a' + i % 26));
}

class FtpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs against a missing
    // folder or a server that did not start.
    ASSERT_TRUE(root_.isValid() && local_.isValid());
    WriteFile(Root() / "202107" / "channel12" / "12_1626969600_0.wav", 100000);
    WriteFile(Root() / "202107" / "channel12" / "a b%.wav", 10);
    server_ = std::make_unique<FtpServer>(FtpServer::Options{"rec", "pw\"x", Root().string(), 0});
    ASSERT_TRUE(server_->Start()) << server_->Error();
    // The port is asked from the server, so this must come after a successful Start().
    client_.SetHost(server_->Host(), server_->Port());
    client_.SetCredentials("rec", "pw\"x");
  }
  fs::path Root() const { return fs::path(root_.path().toStdString()); }
  fs::path Local() const { return fs::path(local_.path().toStdString()); }

  // Members are destroyed in reverse order: the client goes first, then the server, then the
  // folders the server reads from, and the globals are put back last.
  GlobalStateGuard globals_;  // AppPath (the folder of Log.log) is put back
  QTemporaryDir root_, local_;
  std::unique_ptr<FtpServer> server_;
  FtpClient client_;
};

// Per file one SIZE, then PORT and RETR: no "REST 0" (the transfer starts at 0).
TEST_F(FtpClientTest, EachFileIsSizePortRetr) {
  WriteFile(Root() / "202107" / "channel12" / "b.wav", 3000);
  client_.Connect();
  client_.ChangeDir("/202107/channel12");
  for (const char* n : {"12_1626969600_0.wav", "b.wav"}) {
    const int64_t size = client_.Size(n);
    EXPECT_GT(size, 0);
    client_.Retrieve(n, (Local() / n).string(), size);
  }
  // REST and EPRT are in the filter although neither is expected: if one were sent, the list would
  // differ and the test would fail.
  std::vector<std::string> seen = server_->Commands({"SIZE", "REST", "PORT", "EPRT", "RETR"});
  // The arguments of PORT carry an address and a port that change from run to run, so only the
  // verb is kept for the comparison.
  for (auto& c : seen)
    if (c.rfind("PORT ", 0) == 0) c = "PORT";
  const std::vector<std::string> expected = {"SIZE 12_1626969600_0.wav", "PORT", "RETR 12_1626969600_0.wav",
                                             "SIZE b.wav", "PORT", "RETR b.wav"};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(server_->LoginCount(), 1);
}

// A cancel is honoured before, during and after a transfer: it always ends
// with FtpAborted and never leaves the file in place.
TEST_F(FtpClientTest, CancelBeforeDuringAndAfterATransfer) {
  const std::string name = "12_1626969600_0.wav";
  enum When { Before, During, AfterLastByte };
  for (When when : {Before, During, AfterLastByte}) {
    SCOPED_TRACE(when);
    const fs::path out = Local() / "c.wav";
    // The previous round leaves its cancel standing, and Connect() throws while it does, so it has
    // to be cleared first.
    client_.ClearCancel();
    client_.Connect();
    client_.ChangeDir("/202107/channel12");
    const int64_t size = client_.Size(name);
    server_->ClearLog();
    client_.SetWorkEvents({nullptr,
                           [&](int64_t done) {
                             // With the 100000-byte file, During cancels at a report between 1 and
                             // 99999 bytes and AfterLastByte at the report of exactly 100000.
                             if ((when == During && done > 0 && done < size) || (when == AfterLastByte && done == size))
                               client_.Cancel();
                           },
                           nullptr});
    // Holding the file at the server keeps the transfer short of its end, so a partial count can
    // be reported. No release follows in this test: the cancel itself has to end Retrieve().
    if (when == During) server_->HoldRetr(name, 1000);
    if (when == Before) client_.Cancel();
    EXPECT_THROW(client_.Retrieve(name, out.string(), size), FtpAborted);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(FtpClient::TempPathFor(out.string())));
    // A cancel set beforehand stops the command from being sent at all; in the other two cases one
    // RETR goes out and is not repeated.
    EXPECT_EQ(server_->Commands({"RETR"}).size(), when == Before ? 0u : 1u);
    server_->ClearScripts();
    // Nothing starts while the cancel stands, a connect included.
    EXPECT_THROW(client_.Connect(), FtpAborted);
    // The progress callback refers to this round's locals, so it is removed before they go out of
    // scope.
    client_.SetWorkEvents({});
  }
  client_.ClearCancel();
  client_.Connect();
  EXPECT_TRUE(client_.Connected());
}

// A failed connection leaves a line in Log.log naming host, port and account;
// never the password.
TEST_F(FtpClientTest, ConnectionFailuresAreLoggedWithoutThePassword) {
  // The fixture's guard restores this path after the test.
  AppPath = Local().string() + "/";
  uint16_t closedPort = 0;
  {
    // A server that is started and destroyed again within this block yields a port number that was
    // valid a moment ago.
    FtpServer gone({"rec", "pw", Root().string(), 0});
    ASSERT_TRUE(gone.Start());
    closedPort = gone.Port();
  }  // stopped: nothing listens there now
  struct Case {
    const char* what;
    uint16_t port;
    bool refuse;
  };
  const Case cases[] = {{"login refused", server_->Port(), true}, {"nothing listening", closedPort, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case must find its own line, not the one left by the case before.
    fs::remove(Local() / "Log.log");
    server_->RefuseLogin(c.refuse);
    client_.SetHost("127.0.0.1", c.port);
    client_.SetCredentials("rec", "Secr3tPass");
    EXPECT_THROW(client_.Connect(), FtpError);
    // The log is converted from GBK because the text searched for is a UTF-8 literal.
    const std::string log = gbk::ToUtf8(ReadWholeFile(Local() / "Log.log"));
    EXPECT_NE(log.find("FTP连接失败, host=127.0.0.1:" + std::to_string(c.port) + ", user=rec"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("Secr3tPass"), std::string::npos) << log;
  }
  server_->RefuseLogin(false);
}

TEST_F(FtpClientTest, OneLoginForCwdSizeRetrOfTwoFiles) {
  client_.Connect();
  client_.ChangeDir("/202107/channel12");
  const std::string name = "12_1626969600_0.wav";
  EXPECT_EQ(client_.Size(name), 100000);
  const fs::path out = Local() / "x.wav";
  int64_t last = 0, begins = 0, ends = 0;
  client_.SetWorkEvents({[&](int64_t) { ++begins; }, [&](int64_t d) { last = d; }, [&] { ++ends; }});
  client_.Retrieve(name, out.string(), 100000);
  EXPECT_EQ(ReadWholeFile(out), ReadWholeFile(Root() / "202107/channel12" / name));
  EXPECT_EQ(last, 100000);
  EXPECT_EQ(begins, 1);
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(fs::exists(FtpClient::TempPathFor(out.string())));
  // A name needing percent-encoding reaches the server unchanged.
  client_.Retrieve("a b%.wav", (Local() / "y.wav").string(), 10);
  EXPECT_EQ(fs::file_size(Local() / "y.wav"), 10u);
  client_.Disconnect();

  EXPECT_EQ(server_->LoginCount(), 1);
  auto cmds = server_->Commands({"CWD", "SIZE", "RETR"});
  // Fatal on purpose: the indexing below needs these entries.
  ASSERT_GE(cmds.size(), 3u);
  EXPECT_EQ(cmds[0], "CWD /202107/channel12");
  EXPECT_EQ(cmds[1], "SIZE " + name);
  EXPECT_EQ(cmds.back(), "RETR a b%.wav");
  for (const auto& c : server_->Commands()) {
    EXPECT_EQ(c.find("pw"), std::string::npos) << c;  // the fixture masks PASS; nothing else carries it
  }
  // Active data connections, as the devices expect.
  EXPECT_FALSE(server_->Commands({"PORT"}).empty());
  EXPECT_TRUE(server_->Commands({"PASV", "EPSV"}).empty());
}

TEST_F(FtpClientTest, FailuresLeaveNoFileAndAreErrors) {
  const std::string name = "12_1626969600_0.wav";
  struct Case {
    const char* what;
    std::function<void()> script;
    int64_t expected;
  };
  // In the second case the server sends 5000 bytes and reports success, so only the expected size
  // of 100000 passed to Retrieve() reveals the loss.
  const Case cases[] = {
      {"550 on RETR", [&] { server_->FailRetr(name); }, 100000},
      {"short file reported as complete", [&] { server_->TruncateRetr(name, 5000); }, 100000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path out = Local() / "keep.wav";
    // A failed transfer drops the connection, as checked at the end of each round, so every case
    // connects anew.
    client_.Connect();
    client_.ChangeDir("/202107/channel12");
    c.script();
    EXPECT_THROW(client_.Retrieve(name, out.string(), c.expected), FtpError);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(FtpClient::TempPathFor(out.string())));
    EXPECT_FALSE(client_.Connected());
  }
  // Missing directory and missing file.
  client_.Connect();
  EXPECT_THROW(client_.ChangeDir("/209901/channel1"), FtpError);
  client_.Connect();
  client_.ChangeDir("/202107/channel12");
  // A missing file is reported as -1 here rather than by an exception, while retrieving it throws.
  EXPECT_EQ(client_.Size("nothere.wav"), -1);
  EXPECT_THROW(client_.Retrieve("nothere.wav", (Local() / "n.wav").string()), FtpError);
  EXPECT_FALSE(fs::exists(Local() / "n.wav"));
}

// The received data are written in large blocks, so a local write failure may
// only show when the file is closed: that is still a failed transfer, nothing
// is put in place and the file already there stays as it was.
TEST_F(FtpClientTest, LocalWriteFailureAtCloseLosesNothing) {
  const std::string name = "12_1626969600_0.wav";  // 100,000 bytes
  const fs::path out = Local() / "old.wav";
  { std::ofstream(out, std::ios::binary) << "old"; }
  client_.Connect();
  client_.ChangeDir("/202107/channel12");
  {
    // Files of this process may not grow past 50,000 bytes while the transfer
    // runs (EFBIG instead of the signal); both are put back afterwards.
    struct LimitFileSize {
      rlimit saved{};
      void (*handler)(int) = nullptr;
      LimitFileSize() {
        getrlimit(RLIMIT_FSIZE, &saved);
        // The signal is ignored before the limit is lowered, since its default action would end
        // the test process.
        handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // Only the soft limit changes. The hard limit stays, so the destructor may raise the soft
        // one again without privileges.
        small.rlim_cur = 50000;
        setrlimit(RLIMIT_FSIZE, &small);
      }
      // Runs at the end of the block, before the later transfer that needs the full 100000 bytes.
      // The limit is raised before the old handler returns.
      ~LimitFileSize() {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, handler);
      }
    } limit;
    EXPECT_THROW(client_.Retrieve(name, out.string(), 100000), FtpError);
  }
  EXPECT_EQ(ReadWholeFile(out), "old");
  EXPECT_FALSE(fs::exists(FtpClient::TempPathFor(out.string())));
  // The next file goes through on a new connection.
  client_.Connect();
  client_.ChangeDir("/202107/channel12");
  client_.Retrieve(name, out.string(), client_.Size(name));
  EXPECT_EQ(ReadWholeFile(out), ReadWholeFile(Root() / "202107/channel12" / name));
}

TEST_F(FtpClientTest, RefusedLoginAndUnsafeTextIsNeverSent) {
  server_->RefuseLogin(true);
  EXPECT_THROW(client_.Connect(), FtpError);
  EXPECT_FALSE(client_.Connected());
  server_->RefuseLogin(false);

  client_.SetCredentials("rec\r\nDELE x", "pw");
  EXPECT_THROW(client_.Connect(), FtpError);
  client_.SetCredentials("rec", "pw\"x");
  client_.Connect();
  // In order: a line break that would start a second command, a step to the parent folder, a path
  // without a leading slash, and a "." segment.
  const char* badDirs[] = {"/a\r\nDELE b", "/../etc", "relative", "/a/./b"};
  for (auto d : badDirs) {
    SCOPED_TRACE(d);
    // A fresh connection per entry, so that a refusal comes from the text and not from the state
    // the previous one left.
    client_.Connect();
    EXPECT_THROW(client_.ChangeDir(d), FtpError);
  }
  client_.Connect();
  client_.ChangeDir("/202107/channel12");
  const char* badNames[] = {"x\r\nDELE y", "../x", "a/b", ".."};
  for (auto n : badNames) {
    SCOPED_TRACE(n);
    EXPECT_THROW(client_.Retrieve(n, (Local() / "z").string()), FtpError);
  }
  // rfind with position 0 matches only at the start of a line, so this fails if the server
  // received DELE as a command of its own.
  for (const auto& c : server_->Commands()) EXPECT_NE(c.rfind("DELE", 0), 0u) << c;
}

TEST_F(FtpClientTest, AbortFromAnotherThreadEndsTheTransfer) {
  WriteFile(Root() / "big" / "big.wav", 4 * 1024 * 1024);
  // Slows the server down so that the transfer is still running when the other thread steps in.
  server_->SetThrottle(256 * 1024);
  client_.Connect();
  client_.ChangeDir("/big");
  // Atomic because the progress callback writes it while the aborting thread polls it.
  std::atomic<int64_t> done{0};
  client_.SetWorkEvents({nullptr, [&](int64_t d) { done = d; }, nullptr});
  std::thread aborter([&] {
    while (done.load() < 64 * 1024) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Called after at least 65536 of the 4194304 bytes were reported, so the abort hits a transfer
    // in progress.
    client_.Abort();
  });
  const fs::path out = Local() / "big.wav";
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_THROW(client_.Retrieve("big.wav", out.string(), 4 * 1024 * 1024), FtpAborted);
  // Joined before the client is used again; destroying a thread that is still joinable would
  // terminate the program.
  aborter.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(FtpClient::TempPathFor(out.string())));
  // The client is usable again after reconnecting.
  server_->SetThrottle(0);
  // No ClearCancel() is needed here: unlike Cancel(), Abort() does not block the next connect.
  client_.Connect();
  client_.ChangeDir("/big");
  client_.Retrieve("big.wav", out.string(), 4 * 1024 * 1024);
  EXPECT_EQ(fs::file_size(out), 4u * 1024 * 1024);
}

}  // namespace

// The dial-up service: the provider registry, and the pppd provider against a stand-in for pppd (argv, exit
// statuses, hang-up of a dialler that ignores SIGTERM, the connected state from its pid file).
#include "platform/DialUp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace platform;

namespace {

// A file that can't be opened yields an empty string instead of an error, so a comparison against
// expected text fails plainly.
std::string readFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A folder with a phone book, a run folder and a stand-in "pppd" script made of `body`.
struct PppdSandbox {
  fs::path root;
  PppdOptions options;
  explicit PppdSandbox(const std::string& body) {
    // The pid alone would not do: the exit status test builds a new sandbox per case in one
    // process, so the clock count keeps their folders apart.
    root = fs::temp_directory_path() / ("lk_dial_" + std::to_string(::getpid()) + "_" +
                                        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(root / "peers");
    fs::create_directories(root / "run");
    const fs::path script = root / "pppd";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // and no longer open for writing before it is run.
    std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(script, fs::perms::owner_all);
    options.pppd = script.string();
    options.peersFolder = (root / "peers").string();
    options.runFolders = {(root / "run").string()};
    options.checkRights = false;
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~PppdSandbox() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void addEntry(const std::string& name) { std::ofstream(root / "peers" / name) << "# test\n"; }
};

// Polls every 10 ms, so the default 3000 allows 300 rounds, about three seconds. On a timeout it
// returns `s` itself, so callers compare the result with the status they expect.
DialCall::Status waitWhile(DialCall& c, DialCall::Status s, int ms = 3000) {
  for (int i = 0; i < ms / 10 && c.status() == s; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return c.status();
}

// The sink holds `this`, so the object has to stay in place while installed. The lock covers
// `lines` because the sink may be called from a thread other than the one asking `has`.
struct LogCapture {
  std::mutex lock;
  std::vector<std::string> lines;
  LogCapture() {
    SetDialLogSink([this](const std::string& l) {
      std::lock_guard g(lock);
      lines.push_back(l);
    });
  }
  // Takes the sink out before `lines` and `lock` are destroyed, as a later log line would
  // otherwise reach a dead object.
  ~LogCapture() { SetDialLogSink({}); }
  bool has(const std::string& part) {
    std::lock_guard g(lock);
    for (auto& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
};

}  // namespace

TEST(DialUpPppd, EntriesAreThePeerFilesAndTheEntryIsOneArgument) {
  // The script writes each argument it received on a line of its own into `argv` beside itself,
  // prints one line for the log, and ends with status 0.
  PppdSandbox box("printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/argv\"\necho dialler says hello\nexit 0");
  box.addEntry("Office line");
  box.addEntry("second");
  fs::create_directories(box.root / "peers" / "subfolder");  // not an entry
  auto provider = MakePppdDialProvider(box.options);
  EXPECT_EQ(provider->entries(), (std::vector<std::string>{"Office line", "second"}));

  // Installed before dialling so that the dialler's first output is not missed.
  LogCapture log;
  std::string error;
  auto call = provider->dial("Office line", "User", "", error);
  ASSERT_TRUE(call) << error;
  // A dialler that ends without a connection counts as Failed, even with exit status 0.
  EXPECT_EQ(waitWhile(*call, DialCall::Status::Dialling), DialCall::Status::Failed);
  call->hangUp();
  // Five lines mean five arguments: the space in "Office line" did not split it.
  EXPECT_EQ(readFile(box.root / "argv"), "call\nOffice line\nuser\nUser\nnodetach\n");
  EXPECT_TRUE(log.has("dialler says hello")) << "the dialler's output goes to the log";
}

TEST(DialUpPppd, ExitStatusesBecomeTheirTexts) {
  // The last case, 42, has no wording of its own and expects the number in the text.
  struct Case { int status; const char* text; };
  const Case cases[] = {{4, "no PPP support"}, {6, "could not be locked"}, {7, "could not be opened"},
                        {8, "connect script failed"}, {10, "negotiation failed"}, {11, "failed to authenticate"},
                        {3, "not run as root"}, {42, "status 42"}};
  for (const auto& c : cases) {
    PppdSandbox box("exit " + std::to_string(c.status));
    box.addEntry("e");
    std::string error;
    // The provider is a temporary that the test doesn't keep, so the call has to go on working
    // without the caller holding it.
    auto call = MakePppdDialProvider(box.options)->dial("e", "User", "", error);
    ASSERT_TRUE(call) << error;
    ASSERT_EQ(waitWhile(*call, DialCall::Status::Dialling), DialCall::Status::Failed) << c.status;
    EXPECT_NE(call->errorText().find(c.text), std::string::npos) << c.status << ": " << call->errorText();
    EXPECT_EQ(PppdExitText(c.status), call->errorText());
  }
}

TEST(DialUpPppd, MissingDiallerIsRefusedWithItsReason) {
  PppdOptions o;
  o.pppd = "/nonexistent/pppd";
  o.checkRights = false;
  std::string error;
  // Refusal shows as a null call straight from `dial`, with the reason in `error`, not as a call
  // that fails later.
  EXPECT_FALSE(MakePppdDialProvider(o)->dial("x", "User", "", error));
  EXPECT_NE(error.find("not installed"), std::string::npos) << error;
}

TEST(DialUpPppd, HangUpEndsADiallerThatIgnoresSigtermWithinAboutThreeSeconds) {
  PppdSandbox box("trap '' TERM\nwhile :; do sleep 0.05; done");
  box.addEntry("stubborn");
  std::string error;
  auto call = MakePppdDialProvider(box.options)->dial("stubborn", "User", "", error);
  ASSERT_TRUE(call) << error;
  // Without this wait SIGTERM could arrive before the shell ignores it, end the script at once and
  // break the lower time bound.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the trap is set
  EXPECT_EQ(call->status(), DialCall::Status::Dialling);
  const auto t0 = std::chrono::steady_clock::now();
  call->hangUp();
  const auto took = std::chrono::steady_clock::now() - t0;
  // The lower bound shows that the dialler was given time to end by itself; the upper one is loose
  // to allow for a slow machine.
  EXPECT_GE(took, std::chrono::milliseconds(2500));
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_EQ(call->status(), DialCall::Status::Failed);
}

TEST(DialUpPppd, ConnectedOnceThePidFileNamesAnInterfaceThatIsUp) {
  // The stand-in writes its pid file for the loopback interface, which is up with 127.0.0.1.
  PppdSandbox box("run=\"$(dirname \"$0\")/run\"\nsleep 0.2\nprintf '%s\\nlo\\n' $$ > \"$run/ppp-test.pid\"\n"
                  "exec sleep 30");
  // The script's 0.2 s sleep leaves time to see Dialling first. Its `exec` keeps the process id,
  // so the pid written to the file still belongs to the running dialler.
  box.addEntry("up");
  std::string error;
  auto call = MakePppdDialProvider(box.options)->dial("up", "User", "", error);
  ASSERT_TRUE(call) << error;
  EXPECT_EQ(call->status(), DialCall::Status::Dialling);
  ASSERT_EQ(waitWhile(*call, DialCall::Status::Dialling), DialCall::Status::Connected);
  DialIp4 local{}, server{};
  std::string ifname;
  ASSERT_TRUE(call->projection(local, server, ifname));
  EXPECT_EQ(ifname, "lo");
  EXPECT_EQ(local, (DialIp4{127, 0, 0, 1}));
  call->hangUp();
  EXPECT_EQ(call->status(), DialCall::Status::Failed);
}

TEST(DialUpRegistry, AddedProvidersComeFirstAndNamesWithControlCharactersAreLeftOut) {
  // Records which entry reached it and always refuses, so the test sees the routing without a real
  // call.
  struct Fake : DialProvider {
    std::vector<std::string> list;
    std::string dialled;
    std::vector<std::string> entries() override { return list; }
    std::unique_ptr<DialCall> dial(const std::string& e, const std::string&, const std::string&,
                                   std::string& error) override {
      dialled = e;
      error = "fake";
      return nullptr;
    }
  };
  auto system = std::make_shared<Fake>();
  system->list = {"B", "shared"};
  auto added = std::make_shared<Fake>();
  added->list = {"A", "bad\tname", "shared"};
  SetSystemDialProvider(system);
  AddDialProvider(added);
  // "A" and "shared" come from the added provider, the name with a tab is dropped, and the
  // system's "shared" is a duplicate, which leaves only "B" to append.
  EXPECT_EQ(PhoneBookEntries(), (std::vector<std::string>{"A", "shared", "B"}));
  std::string error;
  DialPhoneBookEntry("shared", "User", "", error);
  EXPECT_EQ(added->dialled, "shared");
  DialPhoneBookEntry("B", "User", "", error);
  EXPECT_EQ(system->dialled, "B");
  EXPECT_FALSE(DialPhoneBookEntry("bad\tname", "User", "", error));
  EXPECT_FALSE(DialPhoneBookEntry("missing", "User", "", error));
  EXPECT_NE(error.find("missing"), std::string::npos);
  // The registry outlives this test, so both fakes are taken out again.
  RemoveDialProvider(added);
  SetSystemDialProvider(nullptr);
}

TEST(DialUpSockets, ReversePathFilterIsTheLargerOfAllAndTheInterface) {
  const fs::path conf = fs::temp_directory_path() / ("lk_rpf_" + std::to_string(::getpid()));
  fs::create_directories(conf / "all");
  fs::create_directories(conf / "ppp0");
  std::ofstream(conf / "all" / "rp_filter") << "0\n";
  std::ofstream(conf / "ppp0" / "rp_filter") << "1\n";
  // Traced: all 0 and ppp0 1 give 1; all 2 and ppp0 1 give 2; ppp9 has no folder, so all's 2
  // stands; with the whole tree gone the answer is -1.
  EXPECT_EQ(ReversePathFilterMode("ppp0", conf.string()), 1);
  std::ofstream(conf / "all" / "rp_filter") << "2\n";
  EXPECT_EQ(ReversePathFilterMode("ppp0", conf.string()), 2);
  EXPECT_EQ(ReversePathFilterMode("ppp9", conf.string()), 2);
  fs::remove_all(conf);
  EXPECT_EQ(ReversePathFilterMode("ppp0", conf.string()), -1);
}

TEST(DialUpSockets, ShutdownWakesAWaitingReceive) {
  std::string error;
  auto s = OpenBoundUdpSocket({127, 0, 0, 1}, 0, false, "", error);
  ASSERT_TRUE(s) << error;
  // Starts at 0 so that the final -1 can only come from `receive`.
  long got = 0;
  std::thread t([&] {
    std::uint8_t buf[64];
    DialIp4 src{};
    std::uint16_t port = 0;
    got = s->receive(buf, src, port);
  });
  // Gives the thread time to block in `receive` before the shutdown.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  s->shutdown();
  // Joining first makes reading `got` free of a race; if the shutdown did not wake the receive,
  // the test would hang here.
  t.join();
  EXPECT_EQ(got, -1);
}

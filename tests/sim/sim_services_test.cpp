// The services every simulated device offers: the file transfer on 15430 over its folder
// Simulate/Files/<device> (driven here by the real engine through the simulated link) and the remote shell
// on 15429.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>

#include "common/file_util.h"
#include "net/fftp_engine.h"
#include "net/fftp_listing.h"
#include "net/remote_shell_codec.h"
#include "support/sim_fftp_services.h"

using namespace net;
using namespace net::sim;
using simtest::SimProgram;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The appended text opens with an indented PORT line, so it continues the device block that the
// shared head ends with. The link is given from both sides: host reaches f4 on port 64, and f4
// reaches host on port 1.
const std::string kSimServicesIni = std::string(simtest::kSimServicesIniHead) + R"(  PORT 64 f4
DEVICE f4 ID 0x4 HARD 0x1 SOFT 0x2
  PORT 1 host
)";
const Ip4 kSimServicesHost{1, 1, 2, 1}, kSimServicesF4{1, 1, 2, 2};

using SimServices = simtest::SimFftpServices;

class SimServicesTest : public ::testing::Test {
 protected:
  // Rebuilds the folder tree from nothing for each test. The process id in the name keeps parallel
  // test processes apart, and the first remove_all clears what an earlier run with the same id may
  // have left.
  void SetUp() override {
    root = fs::temp_directory_path() / ("sim_services_" + std::to_string(::getpid()));
    fs::remove_all(root);
    files = root / "Simulate" / "Files" / "host";
    fs::create_directories(files / "sub");
    small = pattern(1000, 1);
    large = pattern(70000, 2);
    std::fill(large.begin() + 5000, large.begin() + 9000, 0);  // zero blocks inside
    common::writeFileAtomic((files / "a.txt").string(), small);
    common::writeFileAtomic((files / "sub" / "big.bin").string(), large);
    common::writeFileAtomic((root / "outside.txt").string(), std::string("not for the device"));
    // The address goes to f4 by position, so f4 must stay the second device in the configuration;
    // a device placed before it would take the address instead.
    ASSERT_TRUE(net.start(kSimServicesIni.c_str(), [](SimConfig& c) { c.devices[1].nodeAddr = kSimServicesF4; }));
    net.sim.setProfileFolder(root.string());
    net.helloAndAsk();
  }
  void TearDown() override { fs::remove_all(root); }

  static Bytes pattern(std::size_t n, unsigned seed) { return simtest::patternBytes(n, seed); }

  // Runs the engine until it ends.
  std::uint32_t run(fftp_engine_t& e, const Ip4&) { return simtest::runFftpOverSim(e, net, svc); }
  // The engine keeps a pointer to the fixture's svc, so it must not outlive the test. The caller
  // still has to add the jobs and call FftpStart before run().
  fftp_engine_t engine(const Ip4& dev, std::uint32_t flows = 1) {
    fftp_engine_t e;
    e.services = &svc;
    fftp_params_t p;
    p.destination = dev;
    p.flows = flows;
    FftpInit(e, p);
    return e;
  }
  // Read sink: ctx is a map from job id to the bytes received so far. A block is taken only if it
  // starts exactly where the collected data ends. With 1000 bytes held, offset 1000 is appended,
  // while a repeat at 0 or a gap at 2000 returns 0 and changes nothing.
  static std::uint32_t collect(void* ctx, std::uint32_t, std::uint32_t id, std::uint32_t offset, std::uint8_t* b,
                               std::uint32_t n) {
    auto& m = *static_cast<std::map<std::uint32_t, Bytes>*>(ctx);
    if (offset != m[id].size()) return 0;
    m[id].insert(m[id].end(), b, b + n);
    return n;
  }

  fs::path root, files;
  Bytes small, large;
  SimProgram net;
  // svc is built from net, so it must stay declared after it: members are initialised in
  // declaration order.
  SimServices svc{net};
};

TEST_F(SimServicesTest, ListsReadsAndWritesTheDevicesFolder) {
  std::map<std::uint32_t, Bytes> got;
  {
    fftp_engine_t e = engine(kSimServicesHost);
    FftpAddJob(e, 0, "\\*.*", 0, collect, &got, kFftpRead);
    FftpAddJob(e, 1, "\\sub\\*.*", 0, collect, &got, kFftpRead);
    ASSERT_EQ(FftpStart(e), 0);
    ASSERT_EQ(run(e, kSimServicesHost), kFftpDone);
  }
  // Folders get a "[" in front, so one string comparison checks both the name and the kind of
  // entry.
  auto names = [](const Bytes& b) {
    std::vector<std::string> out;
    for (const auto& r : ParseListingBlock(b).records) out.push_back((r.folder ? "[" : "") + r.name);
    return out;
  };
  // The device's top folder lists no parent entry, whereas sub starts with "..". That is why
  // big.bin is record 1 below.
  EXPECT_EQ(names(got[0]), (std::vector<std::string>{"a.txt", "[sub"}));
  EXPECT_EQ(names(got[1]), (std::vector<std::string>{"[..", "big.bin"}));
  EXPECT_EQ(ParseListingBlock(got[1]).records[1].size, 70000u);

  // Two files by name, one after the other, byte for byte (the zero run comes as zero blocks).
  got.clear();
  {
    fftp_engine_t e = engine(kSimServicesHost, 1);
    FftpAddJob(e, 0, "\\a.txt", 0, collect, &got, kFftpRead);
    FftpAddJob(e, 1, "\\sub\\big.bin", 0, collect, &got, kFftpRead);
    ASSERT_EQ(FftpStart(e), 0);
    ASSERT_EQ(run(e, kSimServicesHost), kFftpDone);
  }
  EXPECT_EQ(got[0], small);
  // As collect refuses gaps, equality here also shows that the zero run arrived in full and at its
  // place.
  EXPECT_EQ(got[1], large);

  // A file written to the member board and read back; it lies in that device's own folder.
  fs::create_directories(root / "Simulate" / "Files" / "f4");
  const Bytes up = pattern(3000, 3);
  struct Src {
    const Bytes* b;
  } src{&up};
  {
    fftp_engine_t e = engine(kSimServicesF4);
    // The source callback captures nothing and reaches the data through ctx, so src and up must
    // live until run() returns. It copies at most n bytes and returns 0 at or past the end: for
    // 3000 bytes, offset 2900 with n = 1000 yields 100.
    FftpAddJob(e, 5, "\\new.bin", std::uint32_t(up.size()),
               [](void* c, std::uint32_t, std::uint32_t, std::uint32_t off, std::uint8_t* b, std::uint32_t n) {
                 const Bytes& s = *static_cast<Src*>(c)->b;
                 const std::uint32_t k = off >= s.size() ? 0 : std::min<std::uint32_t>(n, s.size() - off);
                 std::copy_n(s.begin() + off, k, b);
                 return k;
               },
               &src, kFftpWrite);
    ASSERT_EQ(FftpStart(e), 0);
    ASSERT_EQ(run(e, kSimServicesF4), kFftpDone);
  }
  EXPECT_EQ(common::readWholeFile((root / "Simulate" / "Files" / "f4" / "new.bin").string()), up);
  got.clear();
  {
    fftp_engine_t e = engine(kSimServicesF4);
    // Read back without the leading backslash used for writing: both spellings name the same file.
    FftpAddJob(e, 0, "new.bin", 0, collect, &got, kFftpRead);
    ASSERT_EQ(FftpStart(e), 0);
    ASSERT_EQ(run(e, kSimServicesF4), kFftpDone);
  }
  EXPECT_EQ(got[0], up);
}

TEST_F(SimServicesTest, NamesOutsideTheDevicesFolderGetNoAnswer) {
  // The last name stays inside the folder but does not exist; it meets the same silence as the
  // names that climb out.
  for (const char* name : {"..\\outside.txt", "\\sub\\..\\..\\..\\outside.txt", "a/../../x", "\\missing.txt"}) {
    Bytes q(12, 0);
    q[1] = kFftpOpFileId;
    q[2] = kFftpVersion;
    // The length counts the terminating zero, which is sent too: "\missing.txt" has 12 characters,
    // so this byte is 13 and the packet 25 bytes long.
    q[10] = std::uint8_t(std::strlen(name) + 1);
    q.insert(q.end(), name, name + std::strlen(name) + 1);
    EXPECT_FALSE(net.request(kSimServicesHost, kFftpPort, q)) << name;
  }
}

// One command line through the shell: the status, then the chunks each acknowledged with the count so far.
struct ShellRun {
  // Stays 0xFF if the request gets no reply at all, which keeps silence distinct from a status the
  // device sent.
  std::uint8_t status = 0xFF;
  ShellAckForm form = ShellAckForm::Short;
  std::vector<std::string> lines;
  int chunks = 0;
};
ShellRun shell(SimProgram& net, const char* user, const char* pass, const char* cmd) {
  ShellRun out;
  auto st = net.request(kSimServicesHost, kRemoteShellPort, BuildShellRequest(user, pass, cmd));
  if (!st) return out;
  auto s = ParseShellStatus(*st);
  out.status = s->status;
  out.form = s->form;
  if (s->status != 0) return out;
  ShellLineAssembler lines;
  std::uint32_t count = 0;
  // The first acknowledgement carries count 0 and asks for the first chunk. The count is in output
  // bytes, not chunks: after chunks of 100 and 50 bytes the values sent are 0, 100 and 150. The
  // loop ends when an acknowledgement gets no answer or one that does not parse.
  for (;;) {
    auto c = net.request(kSimServicesHost, kRemoteShellPort, BuildShellAck(s->form, s->transferId, count));
    if (!c) break;
    auto chunk = ParseShellChunk(*c);
    if (!chunk) break;
    ++out.chunks;
    lines.feed(chunk->output);
    count += std::uint32_t(chunk->output.size());
  }
  out.lines = lines.lines();
  return out;
}

TEST_F(SimServicesTest, ShellRunsCommandsLineByLine) {
  ShellRun r = shell(net, "admin", "secret", "seq 300");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.form, ShellAckForm::Long);
  // The output ends with a line break, after which the assembler holds one empty line: 300 numbers
  // make 301 entries. ASSERT stops the test here, before the indexing below could run past a
  // shorter vector.
  ASSERT_EQ(r.lines.size(), 301u);
  EXPECT_EQ(r.lines[0], "1");
  EXPECT_EQ(r.lines[299], "300");
  EXPECT_GT(r.chunks, 5);
  r = shell(net, "admin", "secret", "echo hello");
  // The form differs between commands, so shell() has to take it from each status reply rather
  // than assume one.
  EXPECT_EQ(r.form, ShellAckForm::Short);
  EXPECT_EQ(r.lines, (std::vector<std::string>{"hello", ""}));
  r = shell(net, "admin", "secret", "ls sub");
  ASSERT_FALSE(r.lines.empty());
  EXPECT_NE(r.lines[0].find("big.bin"), std::string::npos);
  // The versions as the identity carries them and the program reads them (major in the low byte).
  r = shell(net, "admin", "secret", "uname");
  ASSERT_FALSE(r.lines.empty());
  // The low byte is printed first and in decimal: 0x0011 gives 17, with high byte 0 after the
  // point.
  EXPECT_EQ(r.lines[0], "host type 2, hardware 0x0003 (3.0), software 0x0011 (17.0)");
  // For these three refusals shell() returns right after the status, without sending an
  // acknowledgement: 3 for a wrong password, 4 for an unknown command, 1 for a blank line.
  EXPECT_EQ(shell(net, "admin", "wrong", "echo x").status, 3);
  EXPECT_EQ(shell(net, "admin", "secret", "frobnicate").status, 4);
  EXPECT_EQ(shell(net, "admin", "secret", "  ").status, 1);
}

}  // namespace

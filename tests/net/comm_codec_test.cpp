// COM link records, files, frames, the link-channel packet and its proof.
#include "net/comm_codec.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/ByteReader.h"
#include "common/crc16.h"
#include "common/file_util.h"
#include "net/NetworkScanner.h"
#include "net/comm_link.h"
#include "net/net_system.h"

namespace {

namespace fs = std::filesystem;

// Takes the bytes between the two flags, undoes the escapes and strips the 0xFF 0x03 header in
// front and the two check bytes behind. Any failure gives an empty vector. The subtraction cannot
// run past the ends, because UnescapeCommFrame refuses frames shorter than 5 bytes.
std::vector<std::uint8_t> unframe(const std::vector<std::uint8_t>& wire) {
  std::vector<std::uint8_t> buf = wire, between;
  if (!net::TakeCommFrame(buf, between)) return {};
  auto f = net::UnescapeCommFrame(between);
  if (!f) return {};
  return std::vector<std::uint8_t>(f->begin() + 2, f->end() - 2);
}

TEST(CommFrame, EveryByteValueRoundTripsAndFlagsAreEscaped) {
  std::vector<std::uint8_t> all;
  for (int i = 0; i < 250; ++i) all.push_back(std::uint8_t(i));
  for (int i = 250; i < 256; ++i) all.push_back(std::uint8_t(i));
  // Two packets: 0..249 (250 bytes is the longest packet) and the rest.
  for (auto packet : {std::vector<std::uint8_t>(all.begin(), all.begin() + 250),
                      std::vector<std::uint8_t>(all.begin() + 250, all.end())}) {
    const auto wire = net::EncodeCommFrame(packet);
    EXPECT_EQ(wire.front(), 0x7E);
    EXPECT_EQ(wire.back(), 0x7E);
    // The first packet contains 0x7E as data, so a count of exactly two shows that the data byte
    // was escaped and only the opening and closing flags remain.
    EXPECT_EQ(std::count(wire.begin(), wire.end(), 0x7E), 2);
    EXPECT_EQ(unframe(wire), packet);
  }
  const auto wire = net::EncodeCommFrame(std::vector<std::uint8_t>{0x7E, 0x7D});
  ASSERT_GE(wire.size(), 7u);
  // The data starts at index 3, after the flag, 0xFF and 0x03. An escaped byte is sent as 0x7D
  // followed by the byte with bit 0x20 flipped, so 0x7E becomes 7D 5E and 0x7D becomes 7D 5D.
  EXPECT_EQ(std::vector<std::uint8_t>(wire.begin() + 3, wire.begin() + 7),
            (std::vector<std::uint8_t>{0x7D, 0x5E, 0x7D, 0x5D}));
}

TEST(CommFrame, FrameCheckSequenceByteOfFlagValueIsEscaped) {
  // Find a one-byte packet whose FCS holds 0x7E or 0x7D.
  for (int b = 0; b < 256; ++b) {
    // The check sequence also covers the 0xFF 0x03 header, so the search has to run those two
    // bytes through the CRC before the packet byte.
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t x : {std::uint8_t(0xFF), std::uint8_t(0x03), std::uint8_t(b)}) crc = Crc16UpdateByte(crc, x);
    const std::uint8_t lo = std::uint8_t(crc), hi = std::uint8_t(crc >> 8);
    if (lo != 0x7E && hi != 0x7E && lo != 0x7D && hi != 0x7D) continue;
    const std::vector<std::uint8_t> packet{std::uint8_t(b)};
    const auto wire = net::EncodeCommFrame(packet);
    EXPECT_EQ(std::count(wire.begin(), wire.end(), 0x7E), 2) << b;
    EXPECT_EQ(unframe(wire), packet) << b;
    // The first match ends the test. If none of the 256 bytes gives such a check sequence, the
    // FAIL below is reached, so the test cannot pass without having tried the case.
    return;
  }
  FAIL() << "no packet with an escaped check sequence";
}

TEST(CommFrame, BrokenFramesAreDropped) {
  const std::vector<std::uint8_t> good = net::EncodeCommFrame(std::vector<std::uint8_t>(10, 0x45));
  // UnescapeCommFrame works on the bytes between the flags, so both are cut off here.
  std::vector<std::uint8_t> between(good.begin() + 1, good.end() - 1);
  ASSERT_TRUE(net::UnescapeCommFrame(between));
  auto badCrc = between;
  // Index 4 is the third data byte. 0x45 and the changed 0x44 need no escape, so the frame keeps
  // its length and only the check sequence can tell.
  badCrc[4] ^= 1;
  EXPECT_FALSE(net::UnescapeCommFrame(badCrc));
  auto escLast = between;
  // A closing 0x7D announces an escaped byte that never comes.
  escLast.push_back(0x7D);
  EXPECT_FALSE(net::UnescapeCommFrame(escLast));
  // 4 bytes (too short even with a right CRC), 255 bytes (too long).
  auto sized = [](std::size_t packetLen) {
    // Header and check sequence add 4 bytes to a packet, so lengths 0, 1, 250 and 251 give frames
    // of 4, 5, 254 and 255 bytes. The accepted range is 5 to 254.
    auto w = net::EncodeCommFrame(std::vector<std::uint8_t>(packetLen, 1));
    return std::vector<std::uint8_t>(w.begin() + 1, w.end() - 1);
  };
  EXPECT_FALSE(net::UnescapeCommFrame(sized(0)));
  EXPECT_TRUE(net::UnescapeCommFrame(sized(1)));
  EXPECT_TRUE(net::UnescapeCommFrame(sized(250)));
  EXPECT_FALSE(net::UnescapeCommFrame(sized(251)));
  // No closing flag: nothing is taken yet, the open frame stays.
  std::vector<std::uint8_t> buf{0x11, 0x7E, 0xFF, 0x03, 0x01}, out;
  // The stray 0x11 before the flag is thrown away, which takes the buffer from 5 bytes to 4. The
  // rest must stay so that bytes arriving later can complete the frame.
  EXPECT_FALSE(net::TakeCommFrame(buf, out));
  EXPECT_EQ(buf.front(), 0x7E);
  EXPECT_EQ(buf.size(), 4u);
}

TEST(CommLch, ProofFromKnownChallengeAndEmptyPassword) {
  const std::uint32_t challenge = 0x12345678u;
  const std::string pw = "secret";
  // The proof is an Adler-32 over the password that starts from the challenge instead of the usual
  // 1.
  EXPECT_EQ(net::CommAccessProof(challenge, pw),
            std::uint32_t(adler32(challenge, reinterpret_cast<const Bytef*>(pw.data()), uInt(pw.size()))));
  // With no characters to add, the checksum returns its starting value. This holds here because
  // both halves of the challenge, 0x1234 and 0x5678, are below the Adler modulus 65521.
  EXPECT_EQ(net::CommAccessProof(challenge, ""), challenge);
  net::LchPacket p;
  p.type = net::kLchAnswerLevel;
  p.stamp = 77;
  p.value = challenge;
  auto bytes = net::EncodeLch(p);
  EXPECT_EQ(bytes[0], 0x40);
  // The length field at offset 2 is little-endian and reads 20 for this packet.
  EXPECT_EQ(common::loadU16Le(bytes.data() + 2), 20);
  auto back = net::DecodeLch(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->value, challenge);
  EXPECT_EQ(back->stamp, 77u);
  // One changed bit is enough for DecodeLch to refuse the packet.
  bytes[13] ^= 1;
  EXPECT_FALSE(net::DecodeLch(bytes));
}

TEST(CommRecords, BlockAndHostFieldsAtTheirOffsets) {
  // The offsets are a fixed file layout, so they are checked as plain numbers: a round trip alone
  // would still pass if encoder and decoder moved a field together.
  net::CommBlock b;
  b.name = std::string(300, 'n');
  b.initString = "ATZ";
  b.pollMinutes = 7;
  b.holdMinutes = 12;
  b.password = net::CommEncryptPassword("pw");
  const auto bytes = net::EncodeCommBlock(b);
  EXPECT_EQ(bytes[255], 0);  // cut to 255 characters
  EXPECT_EQ(bytes[260], 'A');
  EXPECT_EQ(common::loadU32Le(bytes.data() + 320), 7u);
  EXPECT_EQ(common::loadU32Le(bytes.data() + 328), 12u);
  // None of the fields set above reaches these offsets, so they must be written as 0. The loads at
  // 592 and 594 overlap and together cover bytes 592 to 597.
  for (std::size_t o : {256u, 324u, 588u, 592u, 594u}) EXPECT_EQ(common::loadU32Le(bytes.data() + o), 0u) << o;
  const auto back = net::DecodeCommBlock(bytes);
  EXPECT_EQ(back.name, std::string(255, 'n'));
  EXPECT_EQ(net::CommDecryptPassword(back.password), "pw");

  net::CommHost h;
  h.flags = 1;
  h.dial = "ATDP123";
  h.address = {10, 20, 2, 5};
  h.label = "КП-1";
  const auto hb = net::EncodeCommHost(h);
  EXPECT_EQ(hb[102], 'A');
  // The address is stored in the order it is written, with 10 at offset 132 and 5 at offset 135.
  EXPECT_EQ(hb[132], 10);
  EXPECT_EQ(hb[135], 5);
  EXPECT_EQ(net::DecodeCommHost(hb), h);
}

// The host table and the profile folder are state shared by the whole process. Each test therefore
// gets a fresh temporary folder and an empty table, and the table is emptied again afterwards so
// that no host leaks into the next test.
class CommFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/comm_files_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    net::CommSetProfileFolder(dir);
    net::CommClearHosts();
  }
  void TearDown() override {
    net::CommClearHosts();
    fs::remove_all(dir);
  }
  static net::CommHost host(std::uint8_t last, const char* dial) {
    net::CommHost h;
    h.dial = dial;
    h.address = {10, 20, 2, last};
    h.label = "host";
    return h;
  }
  std::string dir;
};

TEST_F(CommFiles, HostTableRulesAndRoundTrip) {
  // CommAddHost returns the index of the place it filled, or -1 when it refuses the host.
  EXPECT_EQ(net::CommAddHost(host(5, "ATD100")), 0);
  EXPECT_EQ(net::CommAddHost(host(5, "ATD100")), -1);   // same address, dial beginning alike
  EXPECT_EQ(net::CommAddHost(host(6, "ATD200")), 1);
  EXPECT_EQ(net::CommAddHost(host(7, "ATD300")), 2);
  // A host is found by its address together with the beginning of its dial string: ATD1 matches
  // the stored ATD100, while ATD2 does not.
  EXPECT_EQ(net::CommFindHost(host(5, "ATD1")), 0);
  EXPECT_EQ(net::CommFindHost(host(5, "ATD2")), -1);
  EXPECT_EQ(net::CommFindHostByAddress({10, 20, 2, 6}), 1);
  // Deleting leaves a hole instead of moving later hosts down, so index 2 stays valid. An index
  // outside the table, such as 5000, is ignored.
  net::CommDeleteHost(1);
  net::CommDeleteHost(1);  // twice: the count is not lowered again
  net::CommDeleteHost(5000);
  EXPECT_EQ(net::CommHostCount(), 2);
  ASSERT_TRUE(net::CommSaveHosts());
  struct stat st{};
  ASSERT_EQ(stat((dir + "/comm_hosts.sav").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 20 + 3 * 200);  // entries 0 to the last used one, the hole included
  net::CommClearHosts();
  std::string err;
  ASSERT_TRUE(net::CommLoadHosts(&err)) << err;
  EXPECT_EQ(net::CommHostCount(), 2);
  // The hole survives saving and loading, so hosts come back under their old indexes.
  EXPECT_TRUE(net::CommGetHost(2));
  EXPECT_FALSE(net::CommGetHost(1));
}

TEST_F(CommFiles, WrongMagicAndShortRecordKeepWhatIsWholeAndSaySo) {
  net::CommAddHost(host(5, "ATD100"));
  net::CommAddHost(host(6, "ATD200"));
  ASSERT_TRUE(net::CommSaveHosts());
  auto bytes = *common::readWholeFile(dir + "/comm_hosts.sav");
  // Two hosts make 20 + 2 * 200 = 420 bytes. Cutting 10 leaves the second record with 190 of its
  // 200 bytes, so the load reports failure but keeps the first host.
  bytes.resize(bytes.size() - 10);
  ASSERT_TRUE(common::writeFileAtomic(dir + "/comm_hosts.sav", bytes));
  std::string err;
  EXPECT_FALSE(net::CommLoadHosts(&err));
  EXPECT_FALSE(err.empty());
  EXPECT_EQ(net::CommHostCount(), 1);
  // Changing the first byte breaks the magic. Nothing is taken from such a file, and the host left
  // by the previous load is gone too.
  bytes[0] ^= 0xFF;
  ASSERT_TRUE(common::writeFileAtomic(dir + "/comm_hosts.sav", bytes));
  // Cleared so that the text checked below can only come from this load.
  err.clear();
  EXPECT_FALSE(net::CommLoadHosts(&err));
  EXPECT_FALSE(err.empty());
  EXPECT_EQ(net::CommHostCount(), 0);
}

// The scanner's name write for a device behind the COM link: the device's host is found by its network
// address (its arrival port is its own port, here 1, not the host index 0), the name is cut to the label's
// 63 bytes, and the table is saved at once.
TEST_F(CommFiles, ScannedNameBecomesTheLabelOfTheDevicesHostAndIsSaved) {
  ASSERT_EQ(net::CommAddHost(host(5, "ATD100")), 0);
  ASSERT_EQ(net::CommAddHost(host(6, "ATD200")), 1);
  auto node = [](net::Ip4 address, net::Ip4 reported, const std::string& name) {
    net::ScanComNode n;
    n.address = address;
    n.reportedAddress = reported;
    n.arrivalPort = 1;
    // Up to 64 bytes are copied and no ending zero is added, so the long name in the table arrives
    // without a terminator.
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 64), n.name.begin());
    return n;
  };
  const net::Ip4 first{10, 20, 2, 5}, second{10, 20, 2, 6}, none{10, 20, 9, 9};
  const std::string longName(64, 'N');
  struct Case {
    net::ScanComNode node;
    bool ok;
    int host;
    std::string label;
  };
  // In the third case no host has the node's address, so the host is found by the reported one. In
  // the fourth neither address is known, and the write must fail.
  const Case cases[] = {
      {node(second, second, "КП-2"), true, 1, "КП-2"},
      {node(first, first, longName), true, 0, std::string(63, 'N')},
      {node(none, second, "старый адрес"), true, 1, "старый адрес"},  // address not written yet
      {node(none, none, "никто"), false, -1, ""},
  };
  // The cases share one host table and build on each other: the third overwrites the label that
  // the first gave to host 1, and the checks after the loop rely on this order.
  for (const Case& c : cases) {
    std::string err;
    EXPECT_EQ(net::CommWriteScannedName(c.node, &err), c.ok) << c.label;
    EXPECT_EQ(err.empty(), c.ok);
    // The failing case has host index -1, so it must leave before the index is used for a lookup
    // or a file offset.
    if (!c.ok) continue;
    EXPECT_EQ(net::CommGetHost(c.host)->label, c.label);
    // On disk at once, the other fields as they were.
    const auto bytes = *common::readWholeFile(dir + "/comm_hosts.sav");
    ASSERT_EQ(bytes.size(), 20u + 2 * 200);
    // Records follow the 20-byte header at 200 bytes each, so host 1 starts at byte 220.
    const net::CommHost saved = net::DecodeCommHost(
        std::span<const std::uint8_t, net::kCommHostSize>(bytes.data() + 20 + std::size_t(c.host) * 200, 200));
    EXPECT_EQ(saved.label, c.label);
    EXPECT_EQ(saved.dial, c.host ? "ATD200" : "ATD100");
    EXPECT_EQ(saved.address, c.host ? second : first);
  }
  EXPECT_EQ(net::CommGetHost(0)->label, std::string(63, 'N'));  // the failed write changed nothing
  EXPECT_EQ(net::CommGetHost(1)->label, "старый адрес");

  // A file that cannot be written is reported, the old one kept.
  const auto before = *common::readWholeFile(dir + "/comm_hosts.sav");
  // The folder does not exist, so the save has nowhere to write. The real folder is set again
  // below before the old file is compared.
  net::CommSetProfileFolder(dir + "/missing");
  std::string err;
  EXPECT_FALSE(net::CommWriteScannedName(node(first, first, "другое"), &err));
  EXPECT_FALSE(err.empty());
  net::CommSetProfileFolder(dir);
  EXPECT_EQ(*common::readWholeFile(dir + "/comm_hosts.sav"), before);
}

TEST_F(CommFiles, BlocksMatchTheirRecordsByNameAndKeepPortSettings) {
  net::ConnectionRecord rec;
  rec.kind = net::kLinkCom;
  rec.text = "Modem line";
  rec.linkName = net::CommLinkName();
  net::CommBlock b;
  // The block is kept in memory under the link name, but its saved form is matched to a connection
  // by name, so the name has to equal the record's text.
  b.name = rec.text;
  b.initString = "ATZ";
  b.password = net::CommEncryptPassword("12345678");
  net::CommSetBlock(rec.linkName, b);
  platform::SerialSettings s;
  s.port = "/dev/pts/9";
  s.baudRate = 19200;
  s.parity = 'E';
  net::CommSetPortSettings(s);
  const std::vector<net::ConnectionRecord> table{rec};
  ASSERT_TRUE(net::CommSaveConnections(table));
  // Block and port settings are both dropped from memory, so what the load brings back can only
  // come from disk.
  net::CommRemoveBlock(rec.linkName);
  net::CommSetPortSettings({});
  ASSERT_TRUE(net::CommLoadConnections(table));
  ASSERT_TRUE(net::CommGetBlock(rec.linkName));
  EXPECT_EQ(*net::CommGetBlock(rec.linkName), b);
  EXPECT_EQ(net::CommPortSettings(), s);
  // A record whose text no longer equals the block's name loses it.
  auto renamed = table;
  // The file still holds the block under "Modem line". No record has that text now, so the load
  // also removes the block that was in memory for this link.
  renamed[0].text = "Other";
  ASSERT_TRUE(net::CommLoadConnections(renamed));
  EXPECT_FALSE(net::CommGetBlock(rec.linkName));
}

}  // namespace

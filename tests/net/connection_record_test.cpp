// connect.dat records: field offsets, texts read only within their field, run-time slots as zeros.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/ByteReader.h"
#include "common/file_util.h"
#include "net/ConnectionRecord.h"

using namespace net;

namespace {

ConnectionRecord sample() {
  ConnectionRecord r;
  r.text = "Realtek PCIe GbE";
  r.linkName = "enp3s0";
  r.kind = kLinkEthernet;
  r.enabled = 1;
  // The 16-bit values have two different bytes, so a swapped byte order shows up in the offset
  // test.
  r.requestBits = 0x0102;
  r.state = 2;
  r.watchdogCount = 0x0304;
  r.mac = {1, 2, 3, 4, 5, 6};
  r.ip = {192, 168, 1, 10};
  r.gateway = {192, 168, 1, 1};
  r.mask = {255, 255, 255, 0};
  r.captureDevice = "enp3s0";
  r.captureError = "x";
  r.pppServer = {7, 7, 7, 7};
  r.pppLocal = {8, 8, 8, 8};
  r.gatewayArpCountdown = 0x0506;
  return r;
}

TEST(ConnectionRecord, FieldsLieAtTheirOffsets) {
  auto b = EncodeConnectionRecord(sample());
  static_assert(sizeof(b) == 1100);
  // Building the string from a pointer reads up to the first zero, so this also checks that the
  // text is terminated.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[0])), "Realtek PCIe GbE");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[256])), "enp3s0");
  // Compared with the number and not with kLinkEthernet, so renumbering the kinds, which would
  // change the file format, fails here.
  EXPECT_EQ(b[512], 2);
  EXPECT_EQ(b[513], 1);
  EXPECT_EQ(common::loadU16Le(&b[514]), 0x0102);
  EXPECT_EQ(b[516], 2);
  EXPECT_EQ(common::loadU16Le(&b[518]), 0x0304);
  EXPECT_EQ(b[520], 1);
  EXPECT_EQ(b[525], 6);
  EXPECT_EQ(b[526], 192);
  // The addresses follow the MAC without gaps: ip at 526, gateway at 530, mask at 534. Bytes 533
  // and 537 are the last of the gateway and of the mask.
  EXPECT_EQ(b[533], 1);
  EXPECT_EQ(b[537], 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[544])), "enp3s0");
  EXPECT_EQ(b[804], 'x');
  EXPECT_EQ(b[1064], 7);
  EXPECT_EQ(b[1068], 8);
  EXPECT_EQ(common::loadU16Le(&b[1098]), 0x0506);
  // Handle slots (kind handle, capture thread, dial handle, threads, sockets) are written as zeros.
  for (std::size_t off : {540u, 800u, 1060u, 1072u, 1076u, 1084u, 1088u, 1092u})
    EXPECT_EQ(common::loadU32Le(&b[off]), 0u) << off;
  auto back = DecodeConnectionRecord(b);
  ASSERT_TRUE(back);
  // Comparing whole records also covers the bytes not probed above.
  EXPECT_EQ(*back, sample());
  // One byte short of 1100 is refused outright; no partial record comes back.
  EXPECT_FALSE(DecodeConnectionRecord(std::span<const std::uint8_t>(b.data(), 1099)));
}

TEST(ConnectionRecord, TextsAreReadOnlyWithinTheirField) {
  // A record written before the fields kept their zero: 256 bytes of text with none still read.
  auto b = EncodeConnectionRecord(sample());
  // Overwrites the terminators too, so only the field width can stop the read: at 256 for the
  // first text and at 512, where the kind begins, for the second.
  std::fill(b.begin(), b.begin() + 256, 'A');
  std::fill(b.begin() + 256, b.begin() + 512, 'B');
  auto r = DecodeConnectionRecord(b);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text, std::string(256, 'A'));
  EXPECT_EQ(r->linkName, std::string(256, 'B'));
}

TEST(ConnectionRecord, LongTextsAreCutTo255BytesAndKeepTheirZero) {
  ConnectionRecord big = sample();
  big.text = std::string(300, 'T');
  big.linkName = std::string(300, 'L');
  // 256 is the shortest text that has to be cut, one byte more than fits beside the zero.
  big.captureDevice = std::string(256, 'C');
  big.captureError = std::string(255, 'E');  // fits exactly
  auto b = EncodeConnectionRecord(big);
  // The last byte of each field must stay zero. For the capture device that is byte 799, right
  // before the slot at 800.
  for (std::size_t field : {0u, 256u, 544u, 804u}) EXPECT_EQ(b[field + 255], 0) << "field at " << field;
  EXPECT_EQ(b[512], kLinkEthernet) << "the link name does not spill into the kind";
  auto back = DecodeConnectionRecord(b);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->text, std::string(255, 'T'));
  EXPECT_EQ(back->linkName, std::string(255, 'L'));
  EXPECT_EQ(back->captureDevice, std::string(255, 'C'));
  EXPECT_EQ(back->captureError, std::string(255, 'E'));
}

TEST(ConnectDat, RoundTripsAndIgnoresAShortTail) {
  // The process id keeps test runs going on at the same time out of each other's directory.
  auto dir = std::filesystem::temp_directory_path() / ("h4_connect_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "connect.dat").string();
  std::vector<ConnectionRecord> recs = {sample(), sample()};
  // The two records differ, so a swapped order or a record read twice would fail the comparison.
  recs[1].linkName = "eth1";
  recs[1].kind = kLinkSocks5;
  ASSERT_TRUE(SaveConnectDat(path, recs));
  // Two records of 1100 bytes and nothing else: the file has no header or count.
  EXPECT_EQ(std::filesystem::file_size(path), 2200u);
  std::vector<ConnectionRecord> back;
  ASSERT_TRUE(LoadConnectDat(path, back));
  EXPECT_EQ(back, recs);

  auto bytes = *common::readWholeFile(path);
  bytes.resize(bytes.size() + 500, 0xEE);  // a torn third record
  ASSERT_TRUE(common::writeFileAtomic(path, std::span<const std::uint8_t>(bytes)));
  // 2700 bytes hold two whole records and 500 left over, which are ignored without an error. The
  // vector still held two records from the first load, so a size of 2 also shows that loading
  // replaces its contents.
  ASSERT_TRUE(LoadConnectDat(path, back));
  EXPECT_EQ(back.size(), 2u);

  std::string err;
  EXPECT_FALSE(LoadConnectDat((dir / "missing.dat").string(), back, &err));
  EXPECT_FALSE(err.empty());
  std::filesystem::remove_all(dir);
}

}  // namespace

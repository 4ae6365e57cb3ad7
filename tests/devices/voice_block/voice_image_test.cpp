// The voice block's image: payloads against golden bytes, the default map, the decoding of a read and the
// ".cfg" file with its older forms and its bad inputs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "common/ByteReader.h"
#include "common/crc16.h"
#include "devices/voice_block/voice_crossconnect.h"
#include "devices/voice_block/voice_image.h"
#include "voice_test_support.h"

namespace {

using namespace devices::voice;

// Expected checksums are computed over byte streams assembled by hand in the test, with the
// running value started at 0xFFFF. A wrong order or length of the covered bytes therefore shows up
// as a mismatch.
std::uint16_t vitCrc(const std::vector<std::uint8_t>& v) { return common::Crc16Update(0xFFFF, v.data(), v.size()); }

TEST(VoiceImagePayloads, DefaultMapMappersAndKisw) {
  VoiceImage img;
  EXPECT_EQ(CheckInvariant(img), "");
  const auto m0 = EncodeMapper(img, 0);
  EXPECT_EQ(m0[0], 0);           // timeslot 0
  EXPECT_EQ(m0[16], 0);          // timeslot 16
  EXPECT_EQ(m0[1], 0x80);        // stream 0 ts 1 -> sub-board 0 channel 0
  // Timeslots 0 and 16 carry no channel, so timeslot 17 takes the sixteenth one: 15 = 1 * 8 + 7,
  // and 0x80 + 15 = 0x8F. Bit 7 marks a sub-board peer; without it the byte is stream * 32 +
  // timeslot.
  EXPECT_EQ(m0[17], 0x8F);       // ts 17 -> sub-board 1 channel 7
  EXPECT_EQ(m0[33], 0xA0);       // stream 1 ts 1 -> sub-board 4 channel 0
  const auto m2 = EncodeMapper(img, 2);
  EXPECT_EQ(m2[0], 1);           // sub-board 0 channel 0 -> stream 0 ts 1
  // A stream offers 30 usable timeslots to the 32 channels of four sub-boards, so two channels are
  // left over. Position 30 is 3 * 8 + 6.
  EXPECT_EQ(m2[30], 0);          // sub-board 3 channels 6, 7 stay free
  EXPECT_EQ(m2[31], 0);
  const auto m3 = EncodeMapper(img, 3);
  // Mapper 3 starts at sub-board 8, so positions count from there, while the value keeps the
  // absolute stream number: 2 * 32 + 1 = 65.
  EXPECT_EQ(m3[0], 2 * 32 + 1);   // sub-board 8 channel 0 -> stream 2 ts 1
  EXPECT_EQ(m3[32], 3 * 32 + 1);  // sub-board 12 channel 0 -> stream 3 ts 1
  const auto k = EncodeKisw(img);
  // Start byte and mask alternate for each sub-board. The mask 0x3F has six bits set because
  // channels 6 and 7 of every fourth sub-board are free. The start byte is 8 * (b % 8), which
  // gives 56 again for sub-board 15.
  const std::uint8_t want[8] = {0, 0xFF, 8, 0xFF, 16, 0xFF, 24, 0x3F};
  EXPECT_TRUE(std::equal(want, want + 8, k.begin()));
  EXPECT_EQ(k[30], 56);
  EXPECT_EQ(k[31], 0x3F);
}

TEST(VoiceImagePayloads, MapperPositionsOfStreamAndSubBoardPeers) {
  VoiceImage img;
  // In an endpoint, true means stream and timeslot, false means sub-board and channel. The
  // channels used below are already connected in the default map, so a drop also has to undo the
  // old connections; the invariant check would catch a peer left pointing at a reused end.
  CompleteCrossConnectDrop(img, {true, 0, 5}, {true, 1, 7});
  CompleteCrossConnectDrop(img, {true, 2, 3}, {false, 9, 4});
  CompleteCrossConnectDrop(img, {false, 10, 1}, {false, 5, 2});
  ASSERT_EQ(CheckInvariant(img), "");
  const auto m0 = EncodeMapper(img, 0), m1 = EncodeMapper(img, 1), m2 = EncodeMapper(img, 2),
             m3 = EncodeMapper(img, 3);
  // A connection is stored at both ends: position 5 holds 1 * 32 + 7 = 39, and position 39 holds
  // 5.
  EXPECT_EQ(m0[5], 1 * 32 + 7);
  EXPECT_EQ(m0[32 + 7], 5);
  // Mapper 1 begins at stream 2, so stream 2 timeslot 3 is position 3. Its peer is a channel: 0x80
  // + 9 * 8 + 4 = 0xCC.
  EXPECT_EQ(m1[3], 0x80 + 9 * 8 + 4);
  EXPECT_EQ(m3[1 * 8 + 4], 2 * 32 + 3);
  // Channel to channel across two mappers: sub-board 10 channel 1 is position 17 of mapper 3, and
  // its partner, sub-board 5 channel 2, is position 42 of mapper 2.
  EXPECT_EQ(m3[2 * 8 + 1], 0x80 + 5 * 8 + 2);
  EXPECT_EQ(m2[5 * 8 + 2], 0x80 + 10 * 8 + 1);
}

TEST(VoiceImagePayloads, ConfBytesAndTimeSource) {
  VoiceSettings s;
  s.sync = {0, 2, 1, 4};
  s.busIn = {3, 0};
  s.busOut = {1, 2};
  s.crc = {1, 0, 1, 0};
  s.ami = {0, 1, 0, 0};
  s.off = {0, 0, 0, 1};
  std::array<std::uint8_t, 15> c{};
  ASSERT_TRUE(BuildConfPayload(s, c));
  // Byte 8 packs two sets of stream flags, stream 0 in the lowest bit: ami {0,1,0,0} gives 2 in
  // the high half and crc {1,0,1,0} gives 5 in the low half, hence 0x25. Bytes 10 to 14 stay zero
  // while the time source is off.
  const std::array<std::uint8_t, 15> want{0, 2, 1, 4, 3, 0, 1, 2, 0x25, 0x20, 0, 0, 0, 0, 0};
  EXPECT_EQ(c, want);

  s.timeFromBoard = true;
  struct Case {
    const char* text;
    bool ok;
  };
  for (const Case& k : {Case{"10.0.3.1", true}, Case{"010.000.000.001", true}, Case{"1.2.3", false},
                        Case{"192.168.1.256", false}, Case{"300.1.1.1", false}, Case{"", false}}) {
    // With the time source on, an address that does not parse makes the whole payload fail, so the
    // caller must check the result before using the bytes.
    s.timeSourceText = k.text;
    EXPECT_EQ(BuildConfPayload(s, c), k.ok) << k.text;
  }
  s.timeSourceText = "10.0.3.1";
  ASSERT_TRUE(BuildConfPayload(s, c));
  // Byte 10 is the flag and bytes 11 to 14 are the address in the order it is typed.
  EXPECT_EQ(c[10], 1);
  EXPECT_EQ(c[11], 10);
  EXPECT_EQ(c[14], 1);
  s.timeFromBoard = false;
  s.timeSourceText = "garbage";
  EXPECT_TRUE(BuildConfPayload(s, c));  // unchecked: any text

  // The read reply back: the time source only from 1039 on.
  std::array<std::uint8_t, 20> g{};
  // The first 15 bytes of the reply have the same layout as the write payload. The address put in
  // here ends in 7, unlike the one written above, so the text checked later can only come from the
  // reply.
  std::copy(want.begin(), want.end(), g.begin());
  g[10] = 1;
  g[11] = 10;
  g[12] = 0;
  g[13] = 3;
  g[14] = 7;
  VoiceSettings back;
  // For 1038 the flag in byte 10 is ignored although it is set; the other settings are still
  // decoded.
  ShowGeneralSettings(back, g, 1038);
  EXPECT_FALSE(back.timeFromBoard);
  EXPECT_EQ(back.crc, s.crc);
  EXPECT_EQ(back.ami, s.ami);
  EXPECT_EQ(back.off, s.off);
  EXPECT_EQ(back.sync, s.sync);
  ShowGeneralSettings(back, g, 1039);
  EXPECT_TRUE(back.timeFromBoard);
  EXPECT_EQ(back.timeSourceText, "10.0.3.7");
}

TEST(VoiceImagePayloads, ApplyChecksumsCoverConfBy1039AndTheOtherParts) {
  VoiceImage img;
  img.subTypes = {1, 3, 5, 7, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
  img.settings.timeFromBoard = true;
  img.settings.timeSourceText = "10.0.3.1";
  img.settings.sync = {1, 0, 0, 0};
  std::array<std::uint8_t, 15> conf{};
  ASSERT_TRUE(BuildConfPayload(img.settings, conf));
  voice_test::FakePhoneEditor wire;
  const auto c38 = BuildApplyChecksums(img, img.settings, 1038, wire);
  const auto c39 = BuildApplyChecksums(img, img.settings, 1039, wire);
  // The checksum does not run over the packed payload: byte 8 is split into its two halves, high
  // half first, which makes 8 + 2 + 1 = 11 bytes.
  std::vector<std::uint8_t> conf11(conf.begin(), conf.begin() + 8);
  conf11.push_back(conf[8] >> 4);
  conf11.push_back(conf[8] & 15);
  conf11.push_back(conf[9]);
  // From 1039 the five time source bytes are appended, 11 + 5 = 16. Using the wrong length for a
  // firmware changes the checksum.
  std::vector<std::uint8_t> conf16 = conf11;
  conf16.insert(conf16.end(), conf.begin() + 10, conf.end());
  EXPECT_EQ(c38[2], vitCrc(conf11));
  EXPECT_EQ(c39[2], vitCrc(conf16));
  EXPECT_NE(c38[2], c39[2]);
  EXPECT_EQ(c39[0], vitCrc({img.subTypes.begin(), img.subTypes.end()}));
  // KISW: start bytes, two zeros, mask bytes, two zeros.
  std::vector<std::uint8_t> kisw;
  // Here the start bytes come as one block and the masks as another, unlike the alternating order
  // of EncodeKisw, so the payload cannot be checksummed as it stands.
  for (int b = 0; b < 16; ++b) kisw.push_back(std::uint8_t(8 * (b % 8)));
  kisw.insert(kisw.end(), {0, 0});
  for (int b = 0; b < 16; ++b) kisw.push_back((b % 4 == 3) ? 0x3F : 0xFF);
  kisw.insert(kisw.end(), {0, 0});
  EXPECT_EQ(c39[1], vitCrc(kisw));
  std::vector<std::uint8_t> maps;
  for (int n = 0; n < 4; ++n) {
    const auto m = EncodeMapper(img, n);
    maps.insert(maps.end(), m.begin(), m.end());
  }
  EXPECT_EQ(c39[3], vitCrc(maps));
  EXPECT_EQ(c39[4], vitCrc({1, 0}));  // no sets: count 0, format 1, exchanged
  // An empty part is still checksummed over its full length of zero bytes; it is not skipped.
  EXPECT_EQ(c39[5], vitCrc(std::vector<std::uint8_t>(16, 0)));
  EXPECT_EQ(c39[6], vitCrc(std::vector<std::uint8_t>(272, 0)));
  EXPECT_EQ(c39[7], vitCrc(std::vector<std::uint8_t>(208, 0)));
  const auto payload = BuildApplyPayload(img, img.settings, 1039, wire);
  // The checksums are packed as little-endian 16-bit words in index order, so entry 2 starts at
  // byte 4.
  EXPECT_EQ(common::loadU16Le(&payload[4]), c39[2]);
}

TEST(VoiceImagePayloads, PhonesAre43BytesFrom1027And22Below) {
  VoiceImage img;
  voice_test::FakePhoneEditor wire;
  img.subTypes[2] = kCht38;
  // The default map connects this channel, so it is released before it becomes a set. Otherwise
  // its former peer would still refer to it.
  ReleaseChannelConnection(img, 2, 3);
  img.ch[2][3].mode = kChPhone;
  img.subPhones[2][3] = {1, {}};
  // A set on a sub-board is addressed as 129 + sub-board and channel + 1, here 131 and 4. On a
  // stream it is stream + 1 and the timeslot unchanged, as in 2 and 9 below.
  img.subPhones[2][3].rec[0] = 131;
  img.subPhones[2][3].rec[1] = 4;
  img.subPhones[2][3].rec[2] = 1;
  // Byte 40 lies past the 22 bytes of the packed form, so it tells later whether a record
  // travelled whole or packed.
  img.subPhones[2][3].rec[40] = 0x5A;
  ClearTimeslot(img, 1, 9);
  img.e1[1][9].state = kTsPhone;
  img.e1Phones[1][9] = {1, {}};
  img.e1Phones[1][9].rec[0] = 2;
  img.e1Phones[1][9].rec[1] = 9;
  img.dsPhonesNum = 2;
  ASSERT_EQ(CheckInvariant(img), "");

  const auto full = EncodePhones(img, 1027, wire);
  // Two header bytes, the count and the format, are followed by the records: 2 + 2 * 43 = 88 here
  // and 2 + 2 * 22 = 46 for 1026.
  ASSERT_EQ(full.size(), 2u + 2 * 43);
  EXPECT_EQ(full[0], 2);
  EXPECT_EQ(full[1], 1);
  EXPECT_EQ(full[2], 131);  // the sub-board set first
  EXPECT_EQ(full[2 + 40], 0x5A);
  EXPECT_EQ(full[2 + 43], 2);
  const auto packed = EncodePhones(img, 1026, wire);
  ASSERT_EQ(packed.size(), 2u + 2 * 22);
  EXPECT_EQ(packed[1], 0);
  EXPECT_EQ(packed[2 + 22], 2);

  // Read back, whatever byte 1 says: the firmware decides the record size.
  VoiceImage back;
  // The format byte is made to contradict the record size.
  auto lie = full;
  lie[1] = 0;
  DecodePhones(back, lie.data(), lie.size(), 1027, wire);
  EXPECT_EQ(back.dsPhonesNum, 2);
  EXPECT_TRUE(back.subPhones[2][3].used);
  EXPECT_EQ(back.subPhones[2][3].rec[40], 0x5A);
  EXPECT_TRUE(back.e1Phones[1][9].used);
  DecodePhones(back, packed.data(), packed.size(), 1026, wire);
  // Decoding into an image that already holds sets replaces them: the count stays 2 instead of
  // growing to 4, and byte 40 falls back to zero.
  EXPECT_EQ(back.dsPhonesNum, 2);
  EXPECT_EQ(back.subPhones[2][3].rec[40], 0);  // the wire form keeps 22 bytes
}

TEST(VoiceImagePayloads, PhoneRecordsBeyondFourOrFittingNoSlotOrPastThePacketAreDropped) {
  voice_test::FakePhoneEditor wire;
  // The header claims nine records, more than the five that follow.
  std::vector<std::uint8_t> p{9, 1};
  auto add = [&p](std::uint8_t unit, std::uint8_t slot, std::uint8_t flags) {
    std::vector<std::uint8_t> r(43, 0);
    r[0] = unit;
    r[1] = slot;
    r[2] = flags;
    p.insert(p.end(), r.begin(), r.end());
  };
  add(1, 5, 0);      // stream 0 ts 5
  add(200, 5, 0);    // fits nowhere
  add(144, 8, 1);    // sub-board 15 channel 7
  add(4, 31, 0);     // stream 3 ts 31
  // This record is valid by itself. It is dropped because the limit of four counts records in the
  // packet, including the one that fits nowhere, so four are examined and three kept.
  add(2, 2, 0);      // fifth: beyond four
  VoiceImage img;
  DecodePhones(img, p.data(), p.size(), 1039, wire);
  EXPECT_EQ(img.dsPhonesNum, 3);
  EXPECT_TRUE(img.e1Phones[0][5].used);
  EXPECT_TRUE(img.subPhones[15][7].used);
  EXPECT_TRUE(img.e1Phones[3][31].used);
  EXPECT_FALSE(img.e1Phones[1][2].used);
  // A count past the packet: only whole records are taken.
  DecodePhones(img, p.data(), 2 + 43 + 10, 1039, wire);
  // The 55 bytes leave 53 after the header, room for one whole record of 43. The sets of the
  // previous decode are gone from the count.
  EXPECT_EQ(img.dsPhonesNum, 1);
}

TEST(VoiceImagePayloads, Jy08AndMz06WritesTakeTwoPendingSlots) {
  VoiceImage img;
  // Three slots are pending but a payload has room for two, taken in slot order, so 3 and 7 go out
  // and 9 waits. A pending value of 2 counts as well as 1.
  img.jyPending[3] = 1;
  img.jyPending[7] = 2;
  img.jyPending[9] = 1;
  img.jyIn[3].fill(11);
  img.jyOut[3].fill(22);
  const auto jy = EncodeJy08Write(img);
  EXPECT_EQ(jy[0], 2);
  EXPECT_EQ(jy[1], 3);
  EXPECT_EQ(jy[2], 11);
  EXPECT_EQ(jy[10], 22);
  // A record is the slot number, eight input and eight output levels, 17 bytes in all, so the
  // second one starts at 1 + 17 = 18.
  EXPECT_EQ(jy[18], 7);
  // Encoding also changes the image: each slot sent is copied to jyWriteImage behind a leading 1,
  // while slot 9, not sent yet, stays zero.
  EXPECT_EQ(img.jyWriteImage[3][0], 1);
  EXPECT_EQ(img.jyWriteImage[3][1], 11);
  EXPECT_EQ(img.jyWriteImage[9][0], 0);

  img.subTypes[4] = kMz06;
  img.mzPending[4] = 1;
  img.mz06[4] = {0, 0x05, 3, 7, 0x01, 0, 0, 0, 0, 0, 0x01, 2, 0};
  // A port covers two channels and counts as used while one of them is connected, so both are
  // released here. Port 0 keeps its default connections.
  ReleaseChannelConnection(img, 4, 2);
  ReleaseChannelConnection(img, 4, 3);  // port 1: both channels free
  const auto mz = EncodeMz06Write(img);
  EXPECT_EQ(mz[0], 1);
  EXPECT_EQ(mz[1], 1);
  EXPECT_EQ(mz[2], 4);
  // The record held 0 in this byte; the encoder sets it. Record byte n lands at payload position n
  // + 3, so the port bytes 1 and 4 appear at 4 and 7.
  EXPECT_EQ(mz[3], 1);            // present flag set
  EXPECT_EQ(mz[4], 0x05);         // port 0 used, synchronous kept
  EXPECT_EQ(mz[7], 0x00);         // port 1 not used any more
  EXPECT_EQ(GetMz06ChannelRate(img, 4, 0), 128000);
  EXPECT_EQ(GetMz06ChannelRate(img, 4, 1), 9600);
  EXPECT_EQ(GetMz06ChannelRate(img, 4, 3), 19200);
  // Sub-board 5 was not made a kMz06, so there is no rate to report.
  EXPECT_EQ(GetMz06ChannelRate(img, 5, 0), -1);
}

// A read of a hand-made board: mappers, KISW, pool and phones.
TEST(VoiceImageDecode, CrossConnectCases) {
  voice_test::FakePhoneEditor wire;
  VoiceImage img;
  // The default connections are wiped first, so that each state checked below comes from the bytes
  // set here.
  for (auto& m : img.mapper) m.fill(0);
  img.kiswMask.fill(0);
  // Both helpers return a reference into the mappers, using the layout of the encoder: two streams
  // to a mapper, then eight sub-boards to a mapper.
  auto ts = [&img](int s, int t) -> std::uint8_t& { return img.mapper[std::size_t(s / 2)][std::size_t(32 * (s % 2) + t)]; };
  auto chb = [&img](int b, int c) -> std::uint8_t& { return img.mapper[b < 8 ? 2 : 3][std::size_t(8 * (b % 8) + c)]; };
  ts(0, 0) = 0x22;             // timeslot 0 whatever the mapper says
  ts(0, 16) = 0x23;            // timeslot 16 likewise
  ts(0, 1) = 0x80 + 8 * 2 + 3;  // to sub-board 2 channel 3, in use
  chb(2, 3) = 0 * 32 + 1;
  // The mask bit is what makes the channel count as in use. The next connection has none and must
  // come out free at both ends.
  img.kiswMask[2] = 1u << 3;
  ts(0, 2) = 0x80 + 8 * 5 + 1;  // to sub-board 5 channel 1, not in use: free
  // A timeslot whose byte is its own address, 1 * 32 + 4 = 36, is a loop.
  ts(1, 4) = 1 * 32 + 4;        // looped
  ts(1, 5) = 2 * 32 + 6;        // to stream 2 ts 6
  ts(2, 6) = 1 * 32 + 5;
  img.dsPool[3][10] = 1;        // pool
  chb(9, 0) = 0x80 + 8 * 10 + 2;  // channel to channel
  chb(10, 2) = 0x80 + 8 * 9 + 0;
  img.kiswMask[9] = 1;
  img.kiswMask[10] = 1u << 2;
  // A set on stream 3 ts 20 with its direct call on stream 2 ts 30 and its speaker on sub-board 6 channel 5.
  std::vector<std::uint8_t> phones{2, 1};
  std::vector<std::uint8_t> r(43, 0);
  r[0] = 4;
  r[1] = 20;
  r[2] = 0x44;
  // The direct call's timeslot is packed into one byte, stream in the top three bits: 2 * 32 + 30
  // = 94. The speaker in bytes 21 and 22 uses the same two-byte addressing as the set itself.
  r[13] = std::uint8_t(2 << 5 | 30);
  r[21] = 129 + 6;
  r[22] = 6;
  phones.insert(phones.end(), r.begin(), r.end());
  // A set on sub-board 11 channel 4 whose speaker is stream 0 ts 9.
  std::fill(r.begin(), r.end(), 0);
  r[0] = 129 + 11;
  r[1] = 5;
  r[2] = 0x41;
  r[21] = 1;
  r[22] = 9;
  phones.insert(phones.end(), r.begin(), r.end());
  DecodePhones(img, phones.data(), phones.size(), 1039, wire);
  // This bit is set on purpose to contradict the phone record. The record wins: the channel
  // becomes a set and is not marked in use.
  img.kiswMask[11] = 1u << 4;  // the set's channel is in the mask: still a set
  DecodeCrossConnect(img);

  EXPECT_EQ(img.e1[0][0].state, kTsFree);
  // Both reserved timeslots were given nonzero mapper bytes, yet their states are fixed: 0 is free
  // and 16 is signalling.
  EXPECT_EQ(img.e1[0][16].state, kTsSignalling);
  EXPECT_EQ(img.e1[0][1].state, kTsConnected);
  EXPECT_EQ(img.e1[0][1].kind, 1);
  EXPECT_EQ(img.ch[2][3].peer, 0);
  EXPECT_EQ(img.ch[2][3].peerSlot, 1);
  EXPECT_EQ(img.e1[0][2].state, kTsFree);
  EXPECT_EQ(img.e1[1][4].state, kTsLooped);
  EXPECT_EQ(img.e1[1][5].state, kTsConnected);
  EXPECT_EQ(img.e1[1][5].peer, 2);
  EXPECT_EQ(img.e1[3][10].state, kTsPool);
  EXPECT_EQ(img.e1[3][20].state, kTsPhone);
  EXPECT_EQ(img.e1[2][30].state, kTsDirectCall);
  EXPECT_EQ(img.ch[6][5].mode, kChSpeaker);
  EXPECT_EQ(img.e1[0][9].state, kTsSpeaker);
  EXPECT_EQ(img.ch[11][4].mode, kChPhone);
  EXPECT_FALSE(img.ch[11][4].inUse);
  EXPECT_EQ(img.ch[9][0].kind, 1);
  EXPECT_EQ(img.ch[9][0].peer, 10);
  EXPECT_EQ(img.ch[5][1].mode, kChFree);
  EXPECT_EQ(CheckInvariant(img), "");
}

struct VoiceCfgFileTest : ::testing::Test {
  std::filesystem::path dir;
  voice_test::FakePhoneEditor wire;
  void SetUp() override {
    // The process id keeps test runs going on at the same time out of each other's directory,
    // which TearDown deletes whole.
    dir = std::filesystem::temp_directory_path() / ("voice_cfg_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string path(const char* name) const { return (dir / name).string(); }
  // The image differs from the default in each area the file tests look at: map, pool, sub-board
  // type, levels, settings and one set. A field lost on the way cannot hide behind its default.
  static VoiceImage edited() {
    VoiceImage img;
    CompleteCrossConnectDrop(img, {true, 0, 5}, {true, 3, 7});
    SetTimeslotPool(img, 1, 2);
    img.subTypes[0] = kJy08;
    img.jyOut[0][3] = 93;
    img.settings.sync = {2, 0, 0, 1};
    img.settings.timeFromBoard = true;
    img.settings.timeSourceText = "10.1.2.3";
    ClearTimeslot(img, 2, 2);
    img.e1[2][2].state = kTsPhone;
    img.e1Phones[2][2] = {1, {}};
    img.e1Phones[2][2].rec[0] = 3;
    img.e1Phones[2][2].rec[1] = 2;
    img.dsPhonesNum = 1;
    return img;
  }
};

TEST_F(VoiceCfgFileTest, RoundTripKeepsTheMapAndTheSettings) {
  const VoiceImage img = edited();
  ASSERT_EQ(SaveConfigFile(path("a.cfg"), img), CfgResult::Done);
  EXPECT_EQ(std::filesystem::file_size(path("a.cfg")), kFef3FileSize);
  VoiceImage back;
  ASSERT_EQ(LoadConfigFile(path("a.cfg"), back, wire), CfgResult::Done);
  EXPECT_EQ(back.e1[0][5].peer, 3);
  EXPECT_EQ(back.e1[3][7].peerSlot, 5);
  EXPECT_EQ(back.e1[1][2].state, kTsPool);
  EXPECT_EQ(back.subTypes[0], kJy08);
  EXPECT_EQ(back.jyOut[0][3], 93);
  EXPECT_EQ(back.settings.sync, img.settings.sync);
  EXPECT_TRUE(back.settings.timeFromBoard);
  EXPECT_EQ(back.settings.timeSourceText, "10.1.2.3");
  EXPECT_EQ(back.dsPhonesNum, 1);
  EXPECT_EQ(CheckInvariant(back), "");
  // Comparing the encoded bytes also covers whatever the file stores but the checks above do not
  // name.
  EXPECT_EQ(EncodeConfigFile(back), EncodeConfigFile(img));
}

TEST_F(VoiceCfgFileTest, OlderFormsLoad) {
  const std::vector<std::uint8_t> fef3 = EncodeConfigFile(edited());
  // Offset of the settings record, 2308: the signature and two tables lie before it. The phone
  // slots start at 2946.
  const std::size_t settings = 4 + 768 + 1536;
  const std::size_t phones = settings + 104 + 18 + 512 + 4;
  // FEF1: the 96-byte settings record, no levels.
  std::vector<std::uint8_t> fef1(fef3.begin(), fef3.begin() + std::ptrdiff_t(settings + 96));
  // The tail is copied from behind the 104-byte settings record and stops before the last 256
  // bytes, the level tables. What follows the settings thus moves 8 bytes down.
  fef1.insert(fef1.end(), fef3.begin() + std::ptrdiff_t(settings + 104), fef3.end() - 256);
  common::storeU32Le(fef1.data(), kSigFef1);
  VoiceImage img;
  // A marker value: a loader that cleared or filled the levels would overwrite it.
  img.jyOut[0][3] = 77;
  ASSERT_EQ(DecodeConfigFile(fef1, img, wire), CfgResult::Done);
  EXPECT_EQ(img.e1[0][5].peer, 3);
  EXPECT_FALSE(img.settings.timeFromBoard);
  EXPECT_EQ(img.jyOut[0][3], 77);  // no level tables in this form
  EXPECT_EQ(img.dsPhonesNum, 1);

  // FEFE: 26-byte phone slots, converted through the dispatcher's unpacker.
  std::vector<std::uint8_t> fefe(fef1.begin(), fef1.begin() + std::ptrdiff_t(phones - 8));
  // The copy stops at phones - 8 because the offset was worked out for the longer settings record.
  common::storeU32Le(fefe.data(), kSigFefe);
  for (int i = 0; i < 16 * 8 + 4 * 32; ++i) {
    std::uint8_t slot[26] = {};
    // Slots run through the sub-board channels first and then the timeslots, so stream 2 timeslot
    // 2 is 128 + 66 = 194 of 256. The used flag is byte 0 and the record starts at byte 4, leaving
    // 22 bytes, the packed size.
    if (i == 16 * 8 + 2 * 32 + 2) {
      slot[0] = 1;
      slot[4] = 3;
      slot[5] = 2;
    }
    fefe.insert(fefe.end(), slot, slot + 26);
  }
  VoiceImage old;
  ASSERT_EQ(DecodeConfigFile(fefe, old, wire), CfgResult::Done);
  EXPECT_TRUE(old.e1Phones[2][2].used);
  EXPECT_EQ(old.e1Phones[2][2].rec[0], 3);
  EXPECT_EQ(old.dsPhonesNum, 1);
  EXPECT_EQ(CheckInvariant(old), "");
  // Without the dispatcher's unpacker the oldest form is refused.
  VoiceImage none;
  EXPECT_EQ(DecodeConfigFile(fefe, none, devices::phoneSetEditor()), CfgResult::BadSignature);
}

TEST_F(VoiceCfgFileTest, BadSignatureShortAndMissingFilesLeaveTheImage) {
  const std::vector<std::uint8_t> good = EncodeConfigFile(edited());
  VoiceImage img;
  // The image is compared in encoded form after the failed loads, so a partial decode before the
  // error was noticed would be seen.
  const std::vector<std::uint8_t> before = EncodeConfigFile(img);
  auto bad = good;
  bad[0] = 0x00;
  EXPECT_EQ(DecodeConfigFile(bad, img, wire), CfgResult::BadSignature);
  // The cuts fall before and inside the signature, inside the tables, and one byte before the end.
  for (std::size_t cut : {std::size_t(0), std::size_t(3), std::size_t(900), good.size() - 1})
    EXPECT_EQ(DecodeConfigFile({good.data(), cut}, img, wire), CfgResult::Short) << cut;
  EXPECT_EQ(EncodeConfigFile(img), before);
  EXPECT_EQ(LoadConfigFile(path("missing.cfg"), img, wire), CfgResult::CannotOpen);
  EXPECT_EQ(SaveConfigFile((dir / "no" / "such" / "x.cfg").string(), img), CfgResult::CannotOpen);
  EXPECT_EQ(EncodeConfigFile(img), before);
}

// The time source's address as typed: parts of digits 0..255 (leading zeros as the window writes them),
// blanks around the whole; a part past 255, a sign or a number past 32 bits is refused, never wrapped.
TEST(VoiceImagePayloads, TimeSourceAddressAsTyped) {
  struct Case {
    const char* text;
    bool ok;
    // 4294967297 is 2^32 + 1 and would turn into a valid 1 if it were cut to 32 bits.
    std::array<std::uint8_t, 4> want;
  } cases[] = {{"010.000.000.005", true, {10, 0, 0, 5}}, {" 10.20.3.6 ", true, {10, 20, 3, 6}},
               {"10.0.0.300", false, {}},               {"10.0.0.-1", false, {}},
               {"10.0.0.256", false, {}},               {"4294967297.0.0.5", false, {}},
               {"10.0.0", false, {}},                   {"10.0.0.5x", false, {}}};
  for (const Case& c : cases) {
    std::array<std::uint8_t, 4> a{};
    EXPECT_EQ(ParseTimeSourceAddress(c.text, a), c.ok) << c.text;
    // The output is compared only after success; its content after a refusal is left open.
    if (c.ok) EXPECT_EQ(a, c.want) << c.text;
  }
}

}  // namespace

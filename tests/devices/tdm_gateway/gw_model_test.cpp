// Gateway configuration files: the two forms and their conversion, stamps, defaults, the rate code, the
// summary record and the ".cfg" file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/ByteReader.h"
#include "devices/tdm_gateway/gw_cfg_file.h"
#include "devices/tdm_gateway/gw_model.h"
#include "devices/tdm_gateway/gw_summary.h"

using namespace devices::gw;
using common::loadU16Be;
using common::loadU16Le;
using common::loadU32Be;
using common::loadU32Le;
using common::storeU16Le;
using common::storeU32Le;

namespace {

void gwTestPutLink(GwModel& m, std::size_t slot, std::uint8_t state, std::uint8_t type, std::uint16_t size,
                   std::uint16_t id, std::uint32_t mask) {
  std::uint8_t* r = m.linkAt(slot);
  r[link::kState] = state;
  r[link::kType] = type;
  storeU16Le(r + link::kPacketSize, size);
  storeU32Le(r + link::kJbMax, 512000);
  storeU32Le(r + link::kJbLevel, 5000);
  r[link::kIface] = 2;
  storeU32Le(r + link::kTsMask, mask);
  r[link::kRemoteIp] = 10;
  r[link::kRemoteIp + 3] = 7;
  r[link::kFlags] = 1;
  storeU16Le(r + link::kId, id);
}

TEST(GwModelWire, LinkRecordsConvertFillSizesAndZeroFreeSlots) {
  GwModel m;
  m.setDefaults();
  // Two links leave the size open and get 16 for CES over 15 timeslots and 965 for SAToP. The link
  // that is off is filled in as well, and a given size of 120 stays.
  gwTestPutLink(m, 0, link::kStateOn, link::kCes, 0, 2000, 0x0000FFFE);
  gwTestPutLink(m, 1, link::kStateOff, link::kSatop, 0, 2001, 0xFFFFFFFF);
  gwTestPutLink(m, 2, link::kStateOn, link::kCes, 120, 2002, 0x6);
  gwTestPutLink(m, 3, link::kStateFree, link::kCes, 300, 2003, 0x6);  // stale bytes in a free slot
  const GwWire w = gwToWire(m, kTypeHN45);
  const auto rec = [&](std::size_t slot) { return &w.f1[kLinksOffset + slot * kLinkSize]; };
  struct Case { std::size_t slot; std::uint16_t size; std::uint16_t id; std::uint32_t mask; };
  for (const Case c : {Case{0, 16, 2000, 0x0000FFFE}, Case{1, 965, 2001, 0xFFFFFFFF}, Case{2, 120, 2002, 0x6}}) {
    EXPECT_EQ(loadU16Be(rec(c.slot) + link::kPacketSize), c.size) << c.slot;
    EXPECT_EQ(loadU16Be(rec(c.slot) + link::kId), c.id) << c.slot;
    EXPECT_EQ(loadU32Be(rec(c.slot) + link::kTsMask), c.mask) << c.slot;
    EXPECT_EQ(loadU32Be(rec(c.slot) + link::kJbMax), 512000u) << c.slot;
    EXPECT_EQ(loadU32Be(rec(c.slot) + link::kJbLevel), 5000u) << c.slot;
    EXPECT_EQ(rec(c.slot)[link::kRemoteIp + 3], 7) << c.slot;
  }
  EXPECT_TRUE(std::all_of(rec(3), rec(3) + kLinkSize, [](std::uint8_t b) { return b == 0; }));
  for (int f : {1, 4, 5}) EXPECT_TRUE(gwStampValid(w.file(f), 0)) << f;

  // Back to the working form: the sizes the wire carried, the free slot zero.
  const GwModel back = gwFromWire(w);
  EXPECT_EQ(loadU16Le(back.linkAt(0) + link::kPacketSize), 16);
  EXPECT_EQ(loadU16Le(back.linkAt(1) + link::kPacketSize), 965);
  EXPECT_EQ(loadU32Le(back.linkAt(0) + link::kTsMask), 0x0000FFFEu);
  EXPECT_EQ(back.linkAt(3)[link::kState], 0);
  EXPECT_TRUE(std::equal(back.f3.begin() + kSwitchBody, back.f3.begin() + 131, m.f3.begin() + kSwitchBody));
}

TEST(GwModelWire, SwitchFileFollowsItsVersionAndRoundTrips) {
  // The stamp is the last four bytes of the file: 128 + 4 = 132 for version 3 and 131 + 4 = 135
  // for version 4. The difference of three comes from the mask, one byte in version 3 and four in
  // version 4.
  struct Case { std::uint16_t type; std::uint16_t version, size; std::size_t crcAt; std::uint32_t crc; };
  for (const Case c : {Case{kTypeHN45, 3, 132, 128, 0xAA6CF65D}, Case{kTypeYI08, 4, 135, 131, 0xB9164D97},
                       Case{kTypeHN47, 4, 135, 131, 0xB9164D97}}) {
    GwModel m;
    m.setDefaults();
    m.setSwWord(sw::kCleared, 0x12345678);  // cleared by every conversion
    // The conversion also changes its argument: version, size and the cleared word are written
    // into m, which is why m is checked after the call.
    const GwWire w = gwToWire(m, c.type);
    EXPECT_EQ(loadU16Le(&m.f3[0]), c.version) << c.type;
    EXPECT_EQ(loadU16Le(&m.f3[2]), c.size) << c.type;
    EXPECT_EQ(m.swWord(sw::kCleared), 0u);
    EXPECT_EQ(loadU16Be(&w.f3wire[0]), c.version);
    EXPECT_EQ(loadU32Be(&w.f3wire[c.crcAt]), c.crc) << c.type;  // golden over the default switch file
    EXPECT_EQ(gwStampOffset(3, w.f3wire), c.crcAt);
    const GwModel back = gwFromWire(w);
    // Header and body come back; version 3 keeps only the mask's low byte.
    EXPECT_TRUE(std::equal(back.f3.begin(), back.f3.begin() + 4, m.f3.begin())) << c.type;
    EXPECT_EQ(loadU32Le(&back.f3[4]), c.version == 3 ? 0xFFu : 0x060000FFu) << c.type;
    EXPECT_TRUE(std::equal(back.f3.begin() + kSwitchBody, back.f3.begin() + 131, m.f3.begin() + kSwitchBody)) << c.type;
  }
}

TEST(GwModelWire, VersionThreeCarriesTheLowByteOfTheAccessMask) {
  GwModel m;
  m.setDefaults();
  storeU32Le(&m.f3[4], 0x0600003C);
  const GwWire w = gwToWire(m, kTypeHN45);
  EXPECT_EQ(w.f3wire[4], 0x3C);
  EXPECT_EQ(loadU32Be(&w.f3wire[5 + sw::kAutoNeg]), 0xFFFFFFFFu);  // the body follows the single byte
  EXPECT_EQ(loadU32Le(&gwFromWire(w).f3[4]), 0x3Cu);
  // The converted working form the block protocol moves keeps the mask in host order and comes back whole.
  EXPECT_EQ(loadU32Le(&w.f3converted[4]), 0x0600003Cu);
  // The converted form is mixed: its mask is in host order while its body is already big-endian.
  EXPECT_EQ(loadU16Be(&w.f3converted[kSwitchBody + sw::kQosThreshold]), 0xFA50);
  // The flag makes gwFromWire take the switch file from the converted form instead of the wire
  // image, so the full mask returns.
  EXPECT_EQ(gwFromWire(w, true).f3, m.f3);
}

TEST(GwModelWire, BundlesAndTransportFlagsChangeByteOrder) {
  GwModel m;
  m.setDefaults();
  // This 16-bit field and the 32-bit one in file 5 swap bytes, so 2001 is little-endian in the
  // model and big-endian on the wire; a single byte such as the one at offset 7 passes as is.
  storeU16Le(m.portAt(1) + 4, 2001);
  m.portAt(1)[7] = 0x2B;
  storeU32Le(&m.f5[6], 1);
  m.f6[6] = 0x55;
  m.f2[10] = 192;
  const GwWire w = gwToWire(m, kTypeHN47);
  EXPECT_EQ(loadU16Be(&w.f4[kPortsOffset + kPortSize + 4]), 2001);
  EXPECT_EQ(w.f4[kPortsOffset + kPortSize + 7], 0x2B);
  EXPECT_EQ(loadU32Be(&w.f5[6]), 1u);
  EXPECT_EQ(w.f6, m.f6);  // never stamped
  EXPECT_EQ(w.f2, m.f2);
  const GwModel back = gwFromWire(w);
  EXPECT_EQ(back.f4.size(), m.f4.size());
  // The first four bytes hold the stamp the conversion computes, so the comparison starts after
  // them.
  EXPECT_TRUE(std::equal(back.f4.begin() + 4, back.f4.end(), m.f4.begin() + 4));
  EXPECT_EQ(loadU32Le(&back.f5[6]), 1u);
}

TEST(GwModelDefaults, SwitchDefaultsAndGoldenStamps) {
  GwModel m;
  // The filler shows what setDefaults touches: it survives ahead of offset 6 in file 1, while the
  // link table from there on and file 2 are cleared.
  m.f1.fill(0xEE);
  m.f2.fill(0xEE);
  m.setDefaults();
  EXPECT_EQ(m.f1[5], 0xEE);  // file 1's header stays
  EXPECT_EQ(m.f1[6], 0);
  EXPECT_EQ(m.f2[0], 0);
  EXPECT_EQ(loadU32Le(&m.f3[4]), 0x060000FFu);
  EXPECT_EQ(m.swWord(sw::kRate + 36), 31u);
  EXPECT_EQ(loadU16Le(&m.f3[kSwitchBody + sw::kPriorityWords + 6]), 8);
  EXPECT_EQ(m.f3[kSwitchBody + sw::kPriorityTable + 12], 0xAA);

  // A second model, since the 0xEE left in the first one's header would enter the CRC of file 1.
  GwModel z;
  z.setDefaults();
  const GwWire w = gwToWire(z, kTypeHN45);
  EXPECT_EQ(loadU32Be(&w.f1[0]), 0x3CF77724u);  // CRC-32 of 2310 zero bytes
  EXPECT_EQ(loadU32Be(&w.f4[0]), 0xF07A8CD3u);
  EXPECT_EQ(loadU32Be(&w.f5[0]), 0x1F877C1Eu);
}

TEST(GwRateCode, BothWaysAtTheRangeEdges) {
  // The code has three scales: 1-28 below 2 Mbit/s, 29-127 in steps of 1 Mbit/s and 128-240 in
  // steps of 8. So 127 is 100 Mbit/s, 128 is 13 x 8 = 104 and 240 is 125 x 8 = 1000, with a Mbit
  // of 1048576.
  struct Case { std::uint32_t code; std::uint32_t rate; };
  for (const Case c : {Case{0, 0}, Case{1, 65 * 1024}, Case{28, 1835 * 1024}, Case{29, 2 * 1048576},
                       Case{127, 100 * 1048576}, Case{128, 13 * 8388608u}, Case{240, 125 * 8388608u},
                       Case{241, 0}, Case{255, 0}}) {
    EXPECT_EQ(gwRateFromCode(c.code), c.rate) << c.code;
    // Codes above 240 read as rate 0, which turns back into code 0, so the way back is checked up
    // to 240.
    if (c.code <= 240) EXPECT_EQ(gwCodeFromRate(c.rate), c.code) << c.code;
  }
  EXPECT_EQ(gwCodeFromRate(0xFFFFFFFFu), 0);
}

TEST(GwSummary, GoldenCrcsTimeAndMask) {
  GwModel m;
  m.setDefaults();
  const GwWire w = gwToWire(m, kTypeHN45);
  const GwLocalTime t{2026, 12, 3, 16, 7, 8, 9};
  const auto s = gwBuildSummary(w, t, kUnchangedFile1 | kUnchangedFile3);
  // The record puts file 4 before 2 and 3. The total checked below is chained over the files in
  // the same order, so a changed order alters it even if these six values stay right.
  const std::uint16_t perFile[6] = {0x56FD, 0xFABA, 0xFD10, 0xA65D, 0x3327, 0xB0EA};  // files 1, 4, 2, 3, 5, 6
  for (int i = 0; i < 6; ++i) EXPECT_EQ(loadU16Be(&s[2 * i]), perFile[i]) << i;
  EXPECT_EQ(loadU16Be(&s[12]), 2026);
  EXPECT_EQ((std::array<int, 7>{s[14], s[15], s[16], s[17], s[18], s[19], 0}),
            (std::array<int, 7>{12, 3, 16, 7, 8, 9, 0}));
  EXPECT_EQ(loadU16Be(&s[20]), 0x1DC8);  // chained over 1, 4, 2, 3, 5, 6
  EXPECT_EQ(loadU16Be(&s[22]), 0x11);
  EXPECT_EQ(gwImageCrc(w, 3), 0xA65D);
}

// The process id keeps parallel runs apart. Tests within one process share the folder, so both
// remove it at their end.
std::string gwTestScratch() {
  const auto dir = std::filesystem::temp_directory_path() / ("gw_cfg_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return dir.string();
}

TEST(GwCfgFile, SavesSectionsInOrderAndLoadsThemBack) {
  const std::string dir = gwTestScratch();
  GwModel m;
  m.setDefaults();
  m.f6[0] = 6;
  m.f5[0] = 5;
  m.f4[0] = 4;
  m.f1[0] = 1;
  m.f2[0] = 2;
  const std::string path = dir + "/a.cfg";
  ASSERT_EQ(gwSaveCfg(path, m), GwCfgError::None);
  const auto bytes = gwEncodeCfg(m);
  ASSERT_EQ(bytes.size(), kCfgFileSize);
  EXPECT_EQ((std::array<int, 4>{bytes[0], bytes[1], bytes[2], bytes[3]}), (std::array<int, 4>{1, 0x74, 0xAB, 0xEC}));
  // Sections are found by the first bytes set above. File 3 was not marked: it already starts with
  // its version, 3. The gaps give section lengths, such as 2484 - 174 = 2310 for file 1.
  for (const auto& [off, v] : {std::pair{4, 6}, {54, 5}, {104, 4}, {174, 1}, {2484, 3}, {2619, 2}})
    EXPECT_EQ(bytes[off], v) << off;
  GwModel loaded;
  EXPECT_EQ(gwLoadCfg(path, loaded), GwCfgError::None);
  EXPECT_EQ(loaded, m);
  std::filesystem::remove_all(dir);
}

TEST(GwCfgFile, ABadFileLeavesTheModelAsItWas) {
  const std::string dir = gwTestScratch();
  GwModel m;
  m.setDefaults();
  // The saved model and the held one get different bytes, so a failed load that had already copied
  // a section would show.
  m.f1[6] = 4;
  auto good = gwEncodeCfg(m);
  GwModel held;
  held.setDefaults();
  held.f2[0] = 0x77;
  struct Case { std::size_t keep; bool badSignature; GwCfgError expect; };
  // The cuts fall one byte before the end, inside file 1's section, which starts at 174, and
  // inside the four-byte signature. The last case has the full length and a wrong signature byte.
  for (const Case c : {Case{kCfgFileSize - 1, false, GwCfgError::Read}, Case{200, false, GwCfgError::Read},
                       Case{2, false, GwCfgError::Read}, Case{kCfgFileSize, true, GwCfgError::Format}}) {
    auto bytes = good;
    bytes.resize(c.keep);
    if (c.badSignature) bytes[3] = 0;
    const std::string path = dir + "/b.cfg";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    GwModel target = held;
    EXPECT_EQ(gwLoadCfg(path, target), c.expect) << c.keep;
    EXPECT_EQ(target, held) << c.keep;
  }
  GwModel target = held;
  EXPECT_EQ(gwLoadCfg(dir + "/missing.cfg", target), GwCfgError::Open);
  EXPECT_EQ(gwSaveCfg(dir + "/no/such/folder/c.cfg", m), GwCfgError::Create);
  std::filesystem::remove_all(dir);
}

}  // namespace

// The channel block's block list, configuration blocks, .cfg files, checksum and templates.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "common/crc16.h"
#include "common/file_util.h"
#include "devices/channel_block/yw_config_file.h"
#include "sim/models/channel_block_blocks.h"

namespace {

using namespace devices::yw;

// The kinds array has a fixed size and only its first count() entries are in use; they are widened
// to int to compare with the rows and to print as numbers.
std::vector<int> kindsOf(const YwBlockList& l) { return std::vector<int>(l.kinds.begin(), l.kinds.begin() + long(l.count())); }

TEST(YwBlockList, EveryVersionRowAndTheEdges) {
  // The totals are sums of block sizes and can be checked against each other: kind 1 alone is
  // 2813, adding kind 2 gives 2836, so kind 2 is 23 bytes, and kind 3 is 2 (2815). Kind 8 is 8302
  // - 2836 = 5466, so 1.18 with kinds 1, 3 and 8 comes to 8281. Versions 1.2, 1.5 and 1.99 have no
  // row of their own and get variant 0 with kind 1 only, while 1.12 and 1.19 give the same list as
  // variant 1.
  struct Row {
    unsigned major, minor;
    int variant;
    std::vector<int> kinds;
    std::uint32_t total;
  } rows[] = {
      {2, 11, 1, {1, 2, 4, 5, 6, 9, 10, 8, 11, 12, 13, 14}, 8341}, {3, 5, 1, {1, 2, 4, 5, 6, 9, 10, 8, 11, 12, 13, 14}, 8341},
      {2, 0, 1, {1, 2, 4, 5, 6, 3, 8}, 8316},  {2, 10, 1, {1, 2, 4, 5, 6, 3, 8}, 8316},
      {1, 3, 1, {1}, 2813},   {1, 12, 1, {1}, 2813},   {1, 19, 1, {1}, 2813},
      {1, 10, 1, {1, 2}, 2836}, {1, 11, 1, {1, 2}, 2836}, {1, 13, 1, {1, 3}, 2815},
      {1, 14, 1, {1, 2, 7}, 8468}, {1, 15, 1, {1, 3, 7}, 8447},
      {1, 16, 2, {1, 2, 4, 8}, 8306}, {1, 20, 2, {1, 2, 4, 8}, 8306},
      {1, 17, 1, {1, 2, 8}, 8302}, {1, 22, 1, {1, 2, 8}, 8302}, {1, 23, 1, {1, 2, 8}, 8302},
      {1, 18, 1, {1, 3, 8}, 8281}, {1, 21, 1, {1, 3, 8}, 8281},
      {1, 99, 0, {1}, 2813},  {1, 5, 0, {1}, 2813},  {1, 2, 0, {1}, 2813},
  };
  for (const auto& r : rows) {
    const auto v = ywVersion(r.major, r.minor);
    const YwBlockList l = YwBuildBlockList(v);
    EXPECT_EQ(l.variant, r.variant) << r.major << "." << r.minor;
    EXPECT_EQ(kindsOf(l), r.kinds) << r.major << "." << r.minor;
    EXPECT_EQ(l.total, r.total) << r.major << "." << r.minor;
    // The simulated block stores the same composition.
    if (v >= ywVersion(1, 3)) EXPECT_EQ(net::sim::SimChannelBlockBlocks(0x0100, v).size(), r.total);
  }
}

// Fills all 14 kinds with a pattern that depends on seed, kind and position, modulo 256: seed 3,
// kind 1, byte 2 gives 3 + 7 + 26 = 36. Misplaced or swapped blocks then show up in a comparison,
// and two seeds give different sets.
YwConfigSet filled(std::uint8_t seed) {
  YwConfigSet c;
  for (unsigned k = 1; k <= 14; ++k) {
    auto b = c.block(k);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = std::uint8_t(seed + k * 7 + i * 13);
  }
  // The first telephone byte is a count that reading limits to 127. The pattern could exceed that
  // and spoil a round trip, so a small value is put in.
  c.phoneTable[0] = 12;
  return c;
}

TEST(YwConfigFile, RoundTripPerVersion) {
  // 1.2 writes the older file form; the other three write the newer one, with variants 0, 2 and 1
  // of the block list.
  for (auto v : {ywVersion(1, 2), ywVersion(1, 5), ywVersion(1, 16), ywVersion(2, 11)}) {
    const YwBlockList list = YwBuildBlockList(v);
    const YwConfigSet src = filled(3);
    const auto file = YwEncodeConfigFile(src, list, v, 0xBEEF);
    // Both forms have a 12-byte header with the same signature at offset 4. Below 1.3 the first
    // word is 1, only the 2813-byte image follows, and the checksum passed in is not stored: its
    // word stays 0. From 1.3 on the first two bytes are the major and minor version.
    if (v < ywVersion(1, 3)) {
      ASSERT_EQ(file.size(), 12u + 2813u);
      EXPECT_EQ(common::loadU32Le(&file[0]), 1u);
      EXPECT_EQ(common::loadU32Le(&file[8]), 0u);
    } else {
      EXPECT_EQ(file.size(), 12u + list.total);
      EXPECT_EQ(file[0], ywMajor(v));
      EXPECT_EQ(file[1], ywMinor(v));
      EXPECT_EQ(common::loadU32Le(&file[8]), 0xBEEFu);
    }
    EXPECT_EQ(common::loadU32Le(&file[4]), 0x2C04u);
    YwConfigSet back;
    // No question callback is needed, because the file and the editor have the same block
    // composition.
    const auto r = YwDecodeConfigFile(file, back, list, v, nullptr);
    ASSERT_EQ(r.status, YwLoadStatus::Read);
    for (std::size_t i = 0; i < list.count(); ++i) {
      const auto a = src.block(list.kinds[i]);
      const auto b = std::as_const(back).block(list.kinds[i]);
      EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin())) << "kind " << int(list.kinds[i]);
    }
    if (v >= ywVersion(1, 3)) EXPECT_EQ(r.fileCrc, 0xBEEF);
  }
}

TEST(YwConfigFile, VersionTwoElevenStoresBlocksInListOrder) {
  const auto v = ywVersion(2, 11);
  const YwConfigSet src = filled(9);
  const auto file = YwEncodeConfigFile(src, YwBuildBlockList(v), v, 1);
  ASSERT_EQ(file.size(), 12u + 8341u);
  std::size_t at = 12;
  // The order is the list's, not the numeric one: kind 8 comes after 9 and 10. A file written in
  // numeric order would have the same length, so only this walk over the blocks tells them apart.
  for (unsigned kind : {1, 2, 4, 5, 6, 9, 10, 8, 11, 12, 13, 14}) {
    const auto b = src.block(kind);
    EXPECT_TRUE(std::equal(b.begin(), b.end(), file.begin() + long(at))) << "kind " << kind;
    at += b.size();
  }
}

TEST(YwConfigFile, OtherCompositionAskedAndDeclinedLeavesTheBlocks) {
  const auto file = YwEncodeConfigFile(filled(1), YwBuildBlockList(ywVersion(1, 16)), ywVersion(1, 16), 5);
  YwConfigSet cfg = filled(77);
  const YwConfigSet before = cfg;
  int asked = 0;
  const auto list211 = YwBuildBlockList(ywVersion(2, 11));
  // The file has the blocks of 1.16 and the editor those of 2.11, so the user is asked. The
  // callback counts its calls, since the question must come exactly once, and declines.
  auto r = YwDecodeConfigFile(file, cfg, list211, ywVersion(2, 11), [&] { ++asked; return false; });
  EXPECT_EQ(r.status, YwLoadStatus::Declined);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(cfg == before);
  EXPECT_EQ(YwLoadStatusText(r.status), "Файл конфигурации не соответствует выбранному устройству");
  // Agreed: the file's own list is read, what it lacks stays cleared.
  r = YwDecodeConfigFile(file, cfg, list211, ywVersion(2, 11), [] { return true; });
  EXPECT_EQ(r.status, YwLoadStatus::Read);
  // Serial settings are in kind 9, which 1.16 lacks. They must come out as zeros and not keep the
  // seed 77 pattern, or settings of two configurations would be mixed.
  EXPECT_EQ(cfg.serial[0], (std::array<std::uint8_t, 3>{}));
  EXPECT_EQ(cfg.levels[0], filled(1).levels[0]);
}

TEST(YwConfigFile, DamagedFilesAreRefusedAndChangeNothing) {
  const auto v = ywVersion(1, 16);
  const auto list = YwBuildBlockList(v);
  const auto good = YwEncodeConfigFile(filled(1), list, v, 5);
  // In turn: an empty file, one shorter than the 12-byte header, one missing its last byte, and
  // one that ends after the image although 1.16 needs 8306 bytes of blocks.
  std::vector<std::vector<std::uint8_t>> bad = {
      {}, std::vector<std::uint8_t>(good.begin(), good.begin() + 11),
      std::vector<std::uint8_t>(good.begin(), good.end() - 1),  // one byte short
      std::vector<std::uint8_t>(good.begin(), good.begin() + 12 + 2813),
  };
  auto sig = good;
  // The signature's low byte changes from 0x04 to 0x05; everything else in this file is still
  // right.
  sig[4] = 0x05;
  bad.push_back(sig);
  for (const auto& f : bad) {
    YwConfigSet cfg = filled(50);
    const YwConfigSet before = cfg;
    // The callback would agree to anything, so a refusal here comes from the file check and not
    // from the question.
    EXPECT_EQ(YwDecodeConfigFile(f, cfg, list, v, [] { return true; }).status, YwLoadStatus::NotConfigFile);
    EXPECT_TRUE(cfg == before);
    // The older form is read by the editor's version only, and a short image is refused too.
    EXPECT_EQ(YwDecodeConfigFile(std::span(f).first(std::min<std::size_t>(f.size(), 12 + 100)), cfg,
                                 YwBuildBlockList(0x0102), 0x0102, nullptr).status,
              YwLoadStatus::NotConfigFile);
    EXPECT_TRUE(cfg == before);
  }
  EXPECT_EQ(YwLoadStatusText(YwLoadStatus::NotConfigFile), "Неверный файл конфигурации");
}

TEST(YwConfigFile, NewFormReadByAnOlderEditorTakesTheImageAndPhoneCountIsClamped) {
  YwConfigSet src = filled(4);
  src.phoneTable[0] = 200;
  const auto file = YwEncodeConfigFile(src, YwBuildBlockList(ywVersion(1, 17)), ywVersion(1, 17), 0);
  YwConfigSet old;
  // An editor of 1.2 works with the image alone, so it reads just that from a 1.17 file and
  // doesn't ask, even though the compositions differ.
  ASSERT_EQ(YwDecodeConfigFile(file, old, YwBuildBlockList(0x0102), 0x0102, nullptr).status, YwLoadStatus::Read);
  EXPECT_EQ(old.image, src.image);
  YwConfigSet cur;
  ASSERT_EQ(YwDecodeConfigFile(file, cur, YwBuildBlockList(ywVersion(1, 17)), ywVersion(1, 17), nullptr).status,
            YwLoadStatus::Read);
  // The count of 200 was written to the file as it stood; the limit of 127 is applied on reading.
  EXPECT_EQ(cur.phoneTable[0], 127);
}

TEST(YwConfigFile, SaveAndLoadThroughTheDisk) {
  // The process number in the folder name keeps test runs going on at the same time out of each
  // other's files.
  const auto dir = std::filesystem::temp_directory_path() / ("yw_cfg_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = YwDeviceConfigPath(dir.string(), 42);
  EXPECT_EQ(std::filesystem::path(path).filename(), "42.cfg");
  const auto v = ywVersion(2, 11);
  const auto list = YwBuildBlockList(v);
  std::string error;
  ASSERT_TRUE(YwSaveConfigFile(path, filled(2), list, v, 0x1234, &error)) << error;
  YwConfigSet back;
  const auto r = YwLoadConfigFile(path, back, list, v, nullptr);
  EXPECT_EQ(r.status, YwLoadStatus::Read);
  EXPECT_EQ(r.fileCrc, 0x1234);
  // A file that isn't there has its own status, distinct from one that can be opened but has the
  // wrong contents.
  EXPECT_EQ(YwLoadConfigFile((dir / "none.cfg").string(), back, list, v, nullptr).status, YwLoadStatus::CannotOpen);
  // An unwritable place is reported, not taken for success.
  EXPECT_FALSE(YwSaveConfigFile((dir / "no" / "such" / "1.cfg").string(), back, list, v, 0, &error));
  EXPECT_FALSE(error.empty());
  std::filesystem::remove_all(dir);
}

TEST(YwConfig, ChecksumOnlyForOlderSoftware) {
  YwConfigSet c = filled(8);
  // Below 1.3 the checksum is a CRC-16 over the image only, started from 0xFFFF; from 1.3 on the
  // function gives 0 whatever the contents.
  EXPECT_EQ(YwConfigCrc(c, 0x0102), common::Crc16Update(0xFFFF, c.image.data(), c.image.size()));
  EXPECT_EQ(YwConfigCrc(c, 0x0103), 0);
}

TEST(YwConfig, TemplatesOnBothVariants) {
  for (auto t : {YwTemplate::U13, YwTemplate::X17})
    for (auto v : {ywVersion(1, 16), ywVersion(2, 11)}) {
      const auto list = YwBuildBlockList(v);
      YwConfigSet c = filled(5);
      // Bytes 0 to 7 are the port kinds and 43 to 45 the module types. They describe the hardware
      // fitted, so a template must leave them as they were; the filled pattern makes a cleared
      // byte visible.
      const auto kinds = std::vector<std::uint8_t>(c.image.begin(), c.image.begin() + 8);
      const auto modules = std::vector<std::uint8_t>(c.image.begin() + 43, c.image.begin() + 46);
      YwApplyTemplate(c, t, list, v);
      const bool u13 = t == YwTemplate::U13;
      EXPECT_EQ(std::vector<std::uint8_t>(c.image.begin(), c.image.begin() + 8), kinds);
      EXPECT_EQ(std::vector<std::uint8_t>(c.image.begin() + 43, c.image.begin() + 46), modules);
      EXPECT_EQ(c.image[8], 2);
      EXPECT_EQ(c.image[10], u13 ? 1 : 0);
      EXPECT_EQ(c.image[16], u13 ? 0x02 : 0x1E);
      EXPECT_EQ(common::loadU16Le(&c.image[41]), 8192);
      // Mapper: Ю13 connects ports 0 and 1 cell by cell except 0 and 16; Щ17 leaves it empty.
      const std::uint8_t* e5 = &c.image[img::kMapper + 5 * 8];
      // Address 37 is port 1, cell 5 (32 + 5), the partner of port 0, cell 5. Each names the other
      // as source 0, and bit 0 of byte 5 switches that source on, so the connection works both
      // ways.
      const std::uint8_t* e37 = &c.image[img::kMapper + 37 * 8];
      EXPECT_EQ(e5[0], u13 ? 37 : 0);
      EXPECT_EQ(e37[0], u13 ? 5 : 0);
      EXPECT_EQ(e5[5], u13 ? 1 : 0);
      EXPECT_EQ(c.image[img::kMapper + 16 * 8], 0);
      // By default each cell has the timeslot of its own place in the port: address 70 is port 2,
      // cell 6, so 6.
      EXPECT_EQ(c.image[img::kTimeslots + 70], 70 % 32);
      // Indexes start at 0 and the texts at 1, so index 2 is input 3. The names are stored in
      // cp1251 and converted for the comparison.
      EXPECT_EQ(common::cp1251ToUtf8(c.inputName(2)), "Вход 3");
      EXPECT_EQ(common::cp1251ToUtf8(c.inputAlarmText(0)), "Вход 1 - Авария");
      EXPECT_EQ(common::cp1251ToUtf8(c.inputNormText(4)), "Вход 5 - Норма");
      EXPECT_TRUE(c.inputEnabled(4));
      const auto& d = c.dslUnits[0];
      if (list.variant == 2) {  // the DSL unit record is the same under both templates
        EXPECT_EQ(d[0], 3);
        EXPECT_EQ(d[1], 0x20);
        EXPECT_EQ(d[6], 8);
        EXPECT_EQ(d[9], 3);
        EXPECT_EQ(d[18], 3);
      } else {
        EXPECT_EQ(d[0], u13 ? 3 : 2);
        EXPECT_EQ(d[6], u13 ? 3 : 0);
        EXPECT_EQ(d[9], 3);
      }
      EXPECT_EQ(c.levels[0], (std::array<std::uint8_t, 4>{26, 59, 26, 59}));
      // The pattern had put 12 here, so zero shows that the template really empties the telephone
      // table.
      EXPECT_EQ(c.phoneTable[0], 0);
      if (list.has(9)) EXPECT_EQ(c.serial[0], (std::array<std::uint8_t, 3>{}));
    }
}

TEST(YwConfig, NamesAndCache) {
  EXPECT_EQ(YwModuleTypeName(0), "Нет модуля");
  EXPECT_EQ(YwModuleTypeName(13), "Q73");
  EXPECT_EQ(YwModuleTypeName(14), "???");
  YwConfigSet c;
  c.image[0] = 5;
  c.image[3] = 2;
  EXPECT_EQ(YwPortName(c, 0x0103, 0), "Э16, пара А");
  // The same port kind byte, 5, has a different name on each side of version 1.3, so a caller must
  // pass the block's own version.
  EXPECT_EQ(YwPortName(c, 0x0102, 0), "E1 - B");
  EXPECT_EQ(YwPortName(c, 0x0102, 3), "ЯШ-063");
  // The cached bytes are the listed blocks without the 12-byte file header: 8306 for 1.16, and the
  // image alone for 1.2.
  EXPECT_EQ(YwCacheBytes(c, YwBuildBlockList(0x0110), 0x0110).size(), 8306u);
  EXPECT_EQ(YwCacheBytes(c, YwBuildBlockList(0x0102), 0x0102).size(), 2813u);
}

}  // namespace

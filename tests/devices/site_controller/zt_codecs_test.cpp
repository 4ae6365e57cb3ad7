// The site controller's files and images: ".zt", the cache file and slot, the module table with its older
// layout, the 1-Wire image defaults and the window file.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "common/crc16.h"
#include "common/file_util.h"
#include "devices/site_controller/zt_config.h"
#include "devices/site_controller/zt_module_table.h"
#include "devices/site_controller/zt_sensor_images.h"

using namespace devices::zt;
namespace fs = std::filesystem;

namespace {

// Sets a few fields of analog record 3 and discrete record 7 and the identifier. Each record's
// input equals its own index, because decoding refuses a record that claims another slot.
ZtConfigImage sampleImage() {
  ZtConfigImage img;
  img.analog[3].input = 3;
  img.analog[3].setName(common::utf8ToCp1251("Шлейф 4"));
  img.analog[3].amax = 900.5f;
  img.analog[3].kf = 1.0f;
  img.analog[3].limit_flags = 15;
  img.discrete[7].input = 7;
  img.discrete[7].his_on = 6000;
  img.discrete[7].mess1[0] = 'x';
  img.configId = 0xBEEF;
  return img;
}

// A scratch directory that lives as long as the object. The process id keeps parallel test
// processes apart, but within one process the path is the same, so two objects must not exist at
// once: the first destroyed would delete the other's files.
struct TempDir {
  fs::path path = fs::temp_directory_path() / ("zt_codecs_" + std::to_string(::getpid()));
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
  std::string str() const { return path.string(); }
};

}  // namespace

TEST(ZtConfigFile, RoundTripAndLayout) {
  const ZtConfigImage img = sampleImage();
  const auto file = encodeZtFile(img);
  // 4 header bytes, 23 analog records of 94 (2162), 8 discrete records of 108 (864) and the 2-byte
  // identifier: 4 + 2162 + 864 + 2 = 3032.
  ASSERT_EQ(file.size(), 3032u);
  EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.begin() + 4), (std::vector<std::uint8_t>{0x05, 0x2C, 0x02, 0x00}));
  // Record 3 at 4 + 94 × 3: its input byte at +20, amax at +49, the identifier at the end.
  EXPECT_EQ(file[4 + 94 * 3 + 20], 3);
  // Compared as raw bits, so the test fixes the stored little-endian float format and not just a
  // value that reads back equal.
  EXPECT_EQ(common::loadU32Le(&file[4 + 94 * 3 + 49]), std::bit_cast<std::uint32_t>(900.5f));
  // Discrete records follow the analog ones; the input byte of record 7 is at 4 + 2162 + 756 + 20
  // = 2942.
  EXPECT_EQ(file[4 + 2162 + 108 * 7 + 20], 7);
  EXPECT_EQ(common::loadU16Le(&file[3030]), 0xBEEF);
  ZtConfigImage back;
  ASSERT_EQ(decodeZtFile(file, back), ZtFileResult::Ok);
  EXPECT_EQ(back, img);
}

TEST(ZtConfigFile, RefusesWrongFilesAndLeavesTheCopy) {
  const ZtConfigImage before = sampleImage();
  auto file = encodeZtFile(ZtConfigImage{});
  // The first two cases are only a header long and still report version or signature, so those
  // checks come before the length check. A file too short for its signature counts as a bad
  // signature, and a file one byte short as Short.
  struct Case {
    std::vector<std::uint8_t> bytes;
    ZtFileResult want;
  } cases[] = {
      {{0x05, 0x2C, 0x03, 0x00}, ZtFileResult::BadVersion},
      {{0x06, 0x2C, 0x02, 0x00}, ZtFileResult::BadSignature},
      {{0x05}, ZtFileResult::BadSignature},
      {std::vector<std::uint8_t>(file.begin(), file.end() - 1), ZtFileResult::Short},
  };
  for (const auto& c : cases) {
    // Each case starts from a filled image, so even a partial decode before the refusal would
    // show.
    ZtConfigImage img = before;
    EXPECT_EQ(decodeZtFile(c.bytes, img), c.want);
    EXPECT_EQ(img, before);
  }
  EXPECT_EQ(ztFileResultText(ZtFileResult::Short), "Ошибка при открытии конфигурации: неверный файл конфигурации");
  EXPECT_EQ(ztFileResultText(ZtFileResult::BadVersion), "Ошибка при открытии конфигурации: неверная версия файла");
}

TEST(ZtConfigFile, RecordsOfAnotherSlotAreRefusedAndTextsEndInTheirField) {
  auto file = encodeZtFile(sampleImage());
  file[4 + 94 * 5 + 20] = 9;               // record 5 claims input 9
  std::fill_n(&file[4], 20, 'A');          // record 0's name has no NUL
  // 255 in the input byte is accepted in any slot's place: only record 5 is counted as refused
  // below, and record 0's name is taken.
  file[4 + 20] = 255;
  ZtConfigImage img;
  img.analog[5].input = 5;
  ImageTake take;
  // One refused record does not fail the file; the caller learns of it only through the count in
  // take.
  ASSERT_EQ(decodeZtFile(file, img, &take), ZtFileResult::Ok);
  EXPECT_EQ(take.refused, 1u);
  EXPECT_EQ(img.analog[5].input, 5);  // left as it was
  // The name field has 20 bytes and the last is kept for the NUL, so 19 of the 20 letters remain.
  EXPECT_EQ(img.analog[0].nameText(), std::string(19, 'A'));
}

TEST(ZtCache, OnlyAWholeImageMakesACache) {
  TempDir dir;
  app::DeviceTables t;
  // Slots are used from index 1, also for a single device. The node number names the cache file,
  // while writeCache finds the slot by network address.
  t.allocate(1);
  t.DeviceTable[1].node_id = 7;
  t.DeviceTable[1].net_address = {10, 20, 240, 1};
  const ZtConfigImage img = sampleImage();
  // A missing file keeps what the slot held.
  t.PollTable[1].cache_valid = 1;
  EXPECT_EQ(loadCachedConfig(t, 1, dir.str()), 1);
  // A 3000-byte file leaves no cache.
  common::writeFileAtomic(cachePath(dir.str(), 7), std::string(3000, '\0'));
  // Unlike a missing file, a truncated one clears the slot: the valid flag goes from 1 to 0 and
  // the bytes are dropped.
  EXPECT_EQ(loadCachedConfig(t, 1, dir.str()), 0);
  EXPECT_TRUE(t.PollTable[1].cached_config.empty());
  // A write after a transfer fills the slot and the file with the same bytes.
  ASSERT_EQ(writeCache(t, {10, 20, 240, 1}, img, dir.str()), CacheWrite::Ok);
  EXPECT_EQ(t.PollTable[1].cache_valid, 1);
  const auto file = common::readWholeFile(cachePath(dir.str(), 7));
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, t.PollTable[1].cached_config);
  // Emptying the slot forces the next load to take the image from the file.
  t.PollTable[1] = {};
  EXPECT_EQ(loadCachedConfig(t, 1, dir.str()), 1);
  EXPECT_EQ(cachedConfig(t, 1), img);
  EXPECT_EQ(writeCache(t, {1, 2, 3, 4}, img, dir.str()), CacheWrite::NoDevice);
  // The address is known here, so the missing directory is what fails.
  EXPECT_EQ(writeCache(t, {10, 20, 240, 1}, img, (dir.path / "missing").string()), CacheWrite::FileError);
}

TEST(ZtModuleTableFile, OlderLayoutIsConvertedAndSavedAsLayoutOne) {
  TempDir dir;
  // The older layout is a 2-byte identifier and 32 entries of 31 bytes: 2 + 992 = 994. Within an
  // entry the type is at +0, the number at +1 and the status size at +29.
  std::vector<std::uint8_t> legacy(994, 0);
  common::storeU16Le(&legacy[0], 0x1111);  // identifier
  legacy[2 + 31 * 25] = kModuleSerial;      // entry 25
  common::storeU16Le(&legacy[2 + 31 * 25 + 1], 42);
  common::storeU16Le(&legacy[2 + 31 * 25 + 29], 0xFFFF);
  common::storeU16Le(&legacy[2 + 31 * 2 + 29], 3);
  const std::string path = moduleTablePath(dir.str(), 5);
  EXPECT_TRUE(path.ends_with("/5PlanZT.cfg"));
  common::writeFileAtomic(path, legacy);
  ZtModuleTable t;
  ASSERT_EQ(loadModuleTable(path, t), 0);
  EXPECT_EQ(t.layout(), 2);
  EXPECT_EQ(t.size(), 1000);
  EXPECT_EQ(t.identifier(), 0x1111);
  EXPECT_EQ(t.findByNumber(42), 25);
  // The total is kept in 16 bits: 65535 + 3 = 65538, which leaves 2.
  EXPECT_EQ(t.totalStatusSize(), 2);  // 0xFFFF + 3 wraps
  ASSERT_EQ(saveModuleTable(path, t), 0);
  const auto saved = common::readWholeFile(path);
  ASSERT_TRUE(saved && saved->size() == 1000);
  // The loaded table reports layout 2, but the saved file starts with 1.
  EXPECT_EQ(common::loadU16Le(saved->data()), 1);
  // The last two bytes hold the Adler32 of the 998 bytes before them, cut to 16 bits.
  EXPECT_EQ(common::loadU16Le(&(*saved)[998]),
            std::uint16_t(common::Adler32(std::span<const std::uint8_t>(saved->data(), 998))));
  // A short file: the bytes read, the rest zero; a missing file: all zero.
  common::writeFileAtomic(path, std::string(10, '\x01'));
  ASSERT_EQ(loadModuleTable(path, t), 0);
  EXPECT_EQ(t.bytes()[9], 1);
  EXPECT_EQ(t.bytes()[10], 0);
  // The table still holds the short file's bytes here, so the comparison below shows that a
  // missing file clears it.
  EXPECT_EQ(loadModuleTable(path + ".none", t), 2);
  EXPECT_EQ(t, ZtModuleTable{});
}

TEST(ZtModuleTableFile, UpdateTakesTheModuleFilesWords) {
  TempDir dir;
  ZtModuleTable t;
  ZtModuleEntry e;
  e.type = kModuleAnalog;
  // Stored as 65533 but written as -3 in the file name, so the name is built from the signed
  // value.
  e.number = std::uint16_t(-3);
  t.setEntry(0, e);
  ASSERT_EQ(saveModuleTable(moduleTablePath(dir.str(), 1), t), 0);
  const std::string mod = moduleFilePath(dir.str(), 1, kModuleAnalog, e.number);
  EXPECT_TRUE(mod.ends_with("/1_22_-3.cfg"));
  // A module file is two 16-bit words, the configuration checksum and the status size, followed by
  // the body, here 230 bytes.
  std::vector<std::uint8_t> body(4 + 230, 0);
  common::storeU16Le(&body[0], 0xABCD);
  common::storeU16Le(&body[2], 17);
  common::writeFileAtomic(mod, body);
  ASSERT_EQ(updateModuleTable(dir.str(), 1, t), 0);
  EXPECT_EQ(t.entry(0).configChecksum, 0xABCD);
  EXPECT_EQ(t.entry(0).statusSize, 17);
  // The update also renews the table's identifier, so it agrees with the entries just changed.
  EXPECT_EQ(t.identifier(), t.computeIdentifier());
  ZtModuleFile f;
  EXPECT_EQ(loadModuleFile(mod, 230, f), 0);
  // The caller states the body length it expects; one byte more than the file holds gives -2, and
  // a missing file -3.
  EXPECT_EQ(loadModuleFile(mod, 231, f), -2);
  EXPECT_EQ(loadModuleFile(mod + "x", 230, f), -3);
}

// A zero first identifier drops the table and a different one asks for a new read. When both are
// equal, the flag decides between starting the sensor check and doing nothing.
TEST(ZtModuleTableFile, IdentifierCheckActions) {
  EXPECT_EQ(moduleIdAction(0, 5, true), ModuleIdAction::DropTable);
  EXPECT_EQ(moduleIdAction(6, 5, false), ModuleIdAction::ReadTable);
  EXPECT_EQ(moduleIdAction(5, 5, false), ModuleIdAction::StartSensorCheck);
  EXPECT_EQ(moduleIdAction(5, 5, true), ModuleIdAction::None);
}

TEST(ZtSensorImages, OneWireDefaultsAndShortFiles) {
  TempDir dir;
  ZtOneWireImage img;
  img.setConfigWord(0x4321);
  loadOneWireConfig(oneWirePath(dir.str(), 3), img);  // missing
  EXPECT_EQ(img.configWord(), 0x4321);
  EXPECT_EQ(img.measuredCount(), 0u);
  const ZtSensorRecord r = img.record(19);
  EXPECT_EQ(r.channel, 255);
  EXPECT_EQ(r.factor, 1.0f);
  EXPECT_EQ(r.amin, 14.0f);
  EXPECT_EQ(r.amax, 32.0f);
  EXPECT_EQ(r.rmin, 18.0f);
  EXPECT_EQ(r.rmax, 28.0f);
  ASSERT_TRUE(saveOneWireConfig(oneWirePath(dir.str(), 3), img));
  EXPECT_EQ(common::readWholeFile(oneWirePath(dir.str(), 3))->size(), 1123u);
  // A short file replaces only the start.
  common::writeFileAtomic(oneWirePath(dir.str(), 3), std::string("\x01\x00\x05", 3));
  loadOneWireConfig(oneWirePath(dir.str(), 3), img);
  EXPECT_EQ(img.configWord(), 1);
  EXPECT_EQ(img.registeredCount(), 5);
  EXPECT_EQ(img.record(0).amin, 14.0f);

  ZtModuleSensorImage area{};
  area[0] = 2;
  const std::uint16_t crc = moduleSensorComputedCrc(area);
  // The CRC takes bytes 941 and 942, so the 942-byte file further down cuts it in half and is
  // refused.
  common::storeU16Le(&area[941], crc);
  const std::string mp = moduleSensorPath(dir.str(), 3, 12);
  EXPECT_TRUE(mp.ends_with("/3_conf_dt_ZT86_12.cfg"));
  ASSERT_EQ(saveSensorModuleConfig(mp, area), 0);
  ZtModuleSensorImage back{};
  EXPECT_EQ(loadSensorModuleConfig(mp, back), 0);
  EXPECT_EQ(moduleSensorStoredCrc(back), crc);
  common::writeFileAtomic(mp, std::string(942, '\x07'));
  EXPECT_EQ(loadSensorModuleConfig(mp, back), -2);
  // The earlier load had filled this image, so a failed load clears it and does not leave the old
  // contents.
  EXPECT_EQ(back, ZtModuleSensorImage{});
  EXPECT_EQ(saveSensorModuleConfig((dir.path / "no" / "x.cfg").string(), area), 1);
}

TEST(ZtWindowFile, PlacementIsHeldToTheScreen) {
  const auto bytes = encodeWindowFile({700, 1900, 600, 400});
  const auto p = decodeWindowFile(bytes);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->top, 700);
  // On a 1024 × 600 screen both top 700 and left 1900 lie outside, and each falls back to 10. The
  // size fits and stays as it was.
  const ZtWindowPlacement c = clampPlacement(*p, 1024, 600, 579, 150);
  EXPECT_EQ(c.top, 10);
  EXPECT_EQ(c.left, 10);
  EXPECT_EQ(c.width, 600);
  EXPECT_EQ(c.height, 400);
  EXPECT_EQ(clampPlacement({0, 0, 10, 99999}, 1024, 600, 579, 150).height, 600);
  EXPECT_FALSE(decodeWindowFile(std::vector<std::uint8_t>(7)));
}

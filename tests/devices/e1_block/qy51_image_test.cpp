// The ЧЮ-51 configuration image and its files: the general block's byte order, the write image (reserve
// mirroring, checksums and the fast-mode zeroing), the read's finishing steps, the cache and ".qyf" files and
// the grid texts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "common/file_util.h"
#include "devices/e1_block/qy51_files.h"
#include "devices/e1_block/qy51_grid.h"
#include "devices/e1_block/qy51_image.h"

using namespace devices::qy51;

namespace {

std::unique_ptr<Qy51ConfigImage> makeImage() { return std::make_unique<Qy51ConfigImage>(); }

// Each byte starts as its own index, so a pair left unswapped or moved cannot look right. Bytes 4
// and 5 read as 0x0504 before the swap and must go out as 5, 4.
TEST(Qy51Image, GeneralBlockSwapsExactlyTheBigEndianFields) {
  std::array<std::uint8_t, kGeneralSize> g{};
  for (std::size_t i = 0; i < g.size(); ++i) g[i] = std::uint8_t(i);
  const auto w = swapGeneral(g);
  // (offset, expected wire bytes) for each swapped field, and untouched bytes in between.
  EXPECT_EQ(common::loadU32Be(&w[0]), common::loadU32Le(&g[0]));
  // Several of these 16-bit fields begin at odd offsets, so the fields cannot be swapped by
  // walking the block in aligned pairs.
  for (std::size_t off : {4u, 6u, 67u, 69u, 71u, 73u, 75u, 82u, 84u, 86u, 88u, 90u, 92u, 94u, 96u, 98u, 100u})
    EXPECT_EQ(common::loadU16Be(&w[off]), common::loadU16Le(&g[off])) << off;
  // These offsets include the edges of the swapped runs: 66 lies just before the field at 67, 77
  // just after the one at 75, and 81 and 102 enclose the run from 82 to 101.
  for (std::size_t off : {8u, 9u, 40u, 57u, 62u, 66u, 77u, 81u, 102u, 103u}) EXPECT_EQ(w[off], g[off]) << off;
  // Swapping twice gives back the input, so the same function serves both directions between
  // memory and wire order.
  EXPECT_EQ(swapGeneral(w), g);
}

// A working stream with one reserve, set up so that each mirrored setting has a value on stream 3
// and nothing, or something stale, on stream 5.
struct WriteFixture : ::testing::Test {
  std::unique_ptr<Qy51ConfigImage> img = makeImage();
  void SetUp() override {
    auto& g = img->general;
    // Stream 3 works, stream 5 is its reserve.
    g.reserve(3) = 0x80 | 5;
    // The low bits name the partner stream. 0x80 marks the working side, so this byte without it
    // makes stream 5 the standby of stream 3; 0x40 is the not-accepted bit.
    g.reserve(5) = 3 | 0x40;
    g.vsk(3) = 16;
    // Stream masks count from bit 0, so stream 3 is bit 2. The ts0 array below is zero-based in
    // the same way, while cell() and the general block's accessors take stream numbers from 1.
    g.setU16(6, 1u << 2);  // CRC-4 on stream 3
    img->ts0[2] = 7;
    img->cell(3, 1) = {0x0010, sourceWord(1, 1)};
    img->cell(3, 2) = {0x0010, 0x8001};  // Ethernet: not mirrored
    img->cell(5, 9) = {0x0010, sourceWord(2, 2)};  // stale: overwritten
  }
};

TEST_F(WriteFixture, ReserveMirrorsItsWorkingStreamButNotItsEthernetTimeslots) {
  // A working stream synchronised from itself (3) must give a reserve synchronised from itself
  // (5). Any other tested source is copied as it stands: 0 stays 0 and 7 stays 7.
  for (auto [workSync, expect] : {std::pair{3, 5}, std::pair{0, 0}, std::pair{7, 7}}) {
    img->general.sync(3) = std::uint8_t(workSync);
    // Building also changes the image: the mirrored cells, sync, signalling and CRC-4 settings are
    // written back into img as well as into the returned data.
    const auto w = img->buildWriteImage(false, 0x0109);
    EXPECT_EQ(img->general.sync(5), expect) << workSync;
    EXPECT_EQ(img->cell(5, 1), img->cell(3, 1));
    EXPECT_EQ(img->cell(5, 2), Qy51Cell{});
    // Timeslot 9 of stream 3 is empty, so the mirror has to erase what stream 5 held there and not
    // merely add the working stream's connections.
    EXPECT_EQ(img->cell(5, 9), Qy51Cell{});
    EXPECT_EQ(img->general.vsk(5), 16);
    EXPECT_TRUE(img->general.crc4On(5));
    EXPECT_EQ(w.ts0[4], 7);
    // A stream takes 1024 bytes of the map and a timeslot 32, so stream 5, timeslot 1 begins at 4
    // * 1024 + 32 = 4128. Its words go out big-endian.
    EXPECT_EQ(common::loadU16Be(&w.map[4 * 1024 + 32]), 0x0010);
    // Bits 2 and 4 together give 0x0014: CRC-4 on the working stream 3 and on its reserve 5.
    EXPECT_EQ(common::loadU16Be(&w.general[6]), (1u << 2) | (1u << 4));
  }
}

TEST_F(WriteFixture, FastModeZeroesUnchangedChecksumsOnlyFromVersion260ForMapAndOptions) {
  img->buildWriteImage(false, 0x0109);
  // The cache now holds what a write would send.
  auto first = img->buildWriteImage(false, 0x0109);
  // Fast mode compares against the cache, so the sent image must be committed first; otherwise
  // nothing would count as unchanged in the cases below.
  img->commitWrite(first);
  struct Case {
    bool fast;
    std::uint16_t soft;
    bool mapZero, phonesZero;
  };
  // 0x0104 is 260 and 0x0103 is 259, so the first two cases stand on either side of the version
  // limit. Below it the phone and label checksums are still zeroed, but those of streams and
  // options are kept.
  for (const Case c : {Case{true, 0x0104, true, true}, Case{true, 0x0103, false, true},
                       Case{false, 0x0109, false, false}}) {
    const auto w = img->buildWriteImage(c.fast, c.soft);
    // The checksum of the whole map stays non-zero even when every stream's own checksum has been
    // zeroed.
    EXPECT_NE(w.crc.map, 0);
    for (auto v : w.crc.streams) EXPECT_EQ(v == 0, c.mapZero) << c.soft;
    for (auto v : w.crc.options) EXPECT_EQ(v == 0, c.mapZero) << c.soft;
    EXPECT_EQ(w.crc.phones == 0, c.phonesZero);
    EXPECT_EQ(w.crc.streamLabels == 0, c.phonesZero);
    EXPECT_EQ(w.crc.slotLabels == 0, c.phonesZero);
  }
  // One changed stream: only its checksum stays.
  img->cell(7, 4) = {0x8000};
  const auto w = img->buildWriteImage(true, 0x0109);
  // The checksum array is zero-based, so the change on stream 7 shows at index 6.
  for (int e = 0; e < 16; ++e) EXPECT_EQ(w.crc.streams[std::size_t(e)] != 0, e == 6) << e;
}

// The slots are filled with stream 4 before stream 1, so the expected order comes from the packing
// and not from the order of assignment.
TEST(Qy51Image, WriteImagePacksTheUsedSlotsInStreamOrder) {
  auto img = makeImage();
  img->slot(4, 3).used = 1;
  img->slot(4, 3).rec.bytes = {4, 3, 9};
  img->slot(1, 20).used = 1;
  img->slot(1, 20).rec.bytes = {1, 20};
  img->slotCount = 7;  // stale count: the used phoneSlots decide
  const auto w = img->buildWriteImage(false, 0x0109);
  ASSERT_EQ(w.phoneCount, 2);
  EXPECT_EQ(w.phones[0].stream(), 1);
  EXPECT_EQ(w.phones[1].bytes[2], 9);
  // The recount is stored back in the image, turning the stale 7 into 2.
  EXPECT_EQ(img->slotCount, 2);
}

// The first two bytes of a record are its stream and timeslot. Streams 0 and 17 and timeslot 32
// are out of range, so only the record for 2/5 gets a slot.
TEST(Qy51Image, FinishReadPlacesValidRecordsAndDropsOthers) {
  auto img = makeImage();
  img->phoneCount = 4;
  img->phones[0].bytes = {2, 5};
  img->phones[0].setE1(9, 17);
  img->phones[1].bytes = {0, 5};
  img->phones[2].bytes = {17, 5};
  img->phones[3].bytes = {3, 32};
  img->streamLabels[0] = 'A';
  img->finishRead();
  EXPECT_EQ(img->slotCount, 1);
  EXPECT_TRUE(img->slot(2, 5).used);
  // The mask belongs to the E1 timeslot that carries the telephone set, here 9/17, and not to the
  // set's own slot 2/5.
  EXPECT_EQ(img->phoneMask[8], 1u << 17);
  // Labels read from the device are also copied into the set that the editor works on.
  EXPECT_EQ(img->edStreamLabels[0], 'A');
}

TEST(Qy51Files, CacheRoundTripAndRefusals) {
  auto img = makeImage();
  img->cachedMap[100] = 0x55;
  img->cachedOptions[511] = 9;
  img->phoneCount = 1;
  img->phones[0].bytes[0] = 3;
  img->slotLabels[7679] = 'z';
  const std::array<std::uint8_t, 4> addr{1, 1, 2, 3};
  Name64 name{};
  name[0] = 'Q';
  const auto f = encodeCacheFile(*img, addr, name);
  ASSERT_EQ(f.size(), kCacheFileSize);
  auto back = makeImage();
  ASSERT_EQ(decodeCacheFile(f, *back, addr, name), 1);
  EXPECT_EQ(back->cachedMap, img->cachedMap);
  EXPECT_EQ(back->cachedOptions, img->cachedOptions);
  EXPECT_EQ(back->phones[0], img->phones[0]);
  EXPECT_EQ(back->slotLabels, img->slotLabels);

  // Only byte 63 differs, so the name has to be compared over its full length and not just up to
  // the first zero.
  Name64 other = name;
  other[63] = 1;
  auto wrongMagic = f;
  wrongMagic[0] ^= 1;
  // One image takes all four refused files in turn. The source holds 0x55 at cachedMap[100], so a
  // zero there afterwards shows that no refusal came after a partial copy.
  auto clean = makeImage();
  // The codes tell the causes apart: -1 for a file too short or absent, -2 for the magic, -3 for
  // the address and -4 for the name.
  EXPECT_EQ(decodeCacheFile(f, *clean, {1, 1, 2, 4}, name), -3);
  EXPECT_EQ(decodeCacheFile(f, *clean, addr, other), -4);
  EXPECT_EQ(decodeCacheFile(wrongMagic, *clean, addr, name), -2);
  EXPECT_EQ(decodeCacheFile(std::span(f).first(30000), *clean, addr, name), -1);
  EXPECT_EQ(clean->cachedMap[100], 0);  // refused whole

  // The process number in the directory name keeps test runs going on at the same time from
  // deleting each other's files.
  const std::string dir = std::filesystem::temp_directory_path() / ("qy51_cache_test_" + std::to_string(::getpid()));
  const std::string path = qy51CacheFilePath(dir + "/DevCfg", 12);
  // Nothing here creates the DevCfg directory, so saving has to make the missing directories
  // itself.
  EXPECT_EQ(SaveCacheFile(path, *img, addr, name), 1);
  EXPECT_EQ(std::filesystem::file_size(path), kCacheFileSize);
  EXPECT_EQ(LoadCacheFile(path, *clean, addr, name), 1);
  EXPECT_EQ(LoadCacheFile(dir + "/none.cfg", *clean, addr, name), -1);
  std::filesystem::remove_all(dir);
}

// A cache left under the device index by earlier versions is taken over by the number's name only when it is
// this block's whole cache; another device's file under that name is never touched.
TEST(Qy51Files, IndexNamedCacheAdoptedOnlyWhenItIsThisBlocks) {
  const std::array<std::uint8_t, 4> addr{1, 1, 2, 3};
  const Name64 name{};
  auto img = makeImage();
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qy51_adopt_test_" + std::to_string(::getpid()));
  const std::vector<std::uint8_t> foreign(300, 0x5A);  // a channel block's configuration
  struct Case {
    const char* what;
    std::array<std::uint8_t, 4> ownerAddr;
    bool foreignFile, numberFileExists;
    std::uint16_t number, index;
    bool adopted;
  };
  // Each refused case breaks a single condition of the adopted one: the owner's address, the
  // file's format, the free target name, or the number differing from the index.
  const Case cases[] = {
      {"this block's cache", addr, false, false, 7, 3, true},
      {"another block's cache", {1, 1, 2, 4}, false, false, 7, 3, false},
      {"another device's file", addr, true, false, 7, 3, false},
      {"the number's file already there", addr, false, true, 7, 3, false},
      {"number and index agree", addr, false, false, 3, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Files left by the previous case would change the outcome of the next, as an existing target
    // alone blocks adoption.
    std::filesystem::remove_all(dir);
    const std::string oldPath = qy51CacheFilePath(dir.string(), c.index);
    const std::string newPath = qy51CacheFilePath(dir.string(), c.number);
    if (c.foreignFile) {
      std::filesystem::create_directories(dir);
      ASSERT_TRUE(common::writeFileAtomic(oldPath, foreign));
    } else {
      ASSERT_EQ(SaveCacheFile(oldPath, *img, c.ownerAddr, name), 1);
    }
    if (c.numberFileExists) ASSERT_TRUE(common::writeFileAtomic(newPath, foreign));
    const auto oldBefore = common::readWholeFile(oldPath);
    EXPECT_EQ(adoptIndexNamedCacheFile(dir.string(), c.number, c.index, addr), c.adopted);
    if (c.adopted) {
      EXPECT_FALSE(std::filesystem::exists(oldPath));
      // Adoption is a move with the bytes unchanged: the old name disappears, which is why a
      // second call finds nothing to adopt.
      EXPECT_EQ(common::readWholeFile(newPath), oldBefore);
      EXPECT_FALSE(adoptIndexNamedCacheFile(dir.string(), c.number, c.index, addr));  // once only
    } else {
      EXPECT_EQ(common::readWholeFile(oldPath), oldBefore);
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(Qy51Files, QyfRoundTripRecountsSlotsAndRebuildsMasks) {
  auto img = makeImage();
  img->general.b[9] = 3;
  // Bits 31 and 1 are the two ends of the usable timeslots, and stream 16 with cell 16/31 is the
  // far end of the tables, so a copy that stops early is noticed.
  img->dsMask[15] = 0x80000002u;
  img->options[17] = 5;
  img->cell(16, 31) = {0x0021, 0x1234, 0x8001};
  img->ts0[15] = 4;
  img->slot(2, 7).used = 1;
  img->slot(2, 7).rec.bytes = {2, 7};
  img->slot(2, 7).rec.setE1(5, 9);
  img->slotCount = 99;
  img->edSlotLabels[0] = 'x';
  img->phoneMask[0] = 0xFFFF;  // from another configuration
  img->cachedMap[0] = 0x77;
  auto file = encodeQyf(*img);
  ASSERT_EQ(file.size(), kQyfFileSize);

  auto back = makeImage();
  // The two images hold different cache bytes, 0x77 and 0x11, so a cache carried over by the file
  // would show.
  back->cachedMap[0] = 0x11;
  ASSERT_EQ(decodeQyf(file, *back), QyfResult::Ok);
  EXPECT_EQ(back->general.b, img->general.b);
  EXPECT_EQ(back->dsMask, img->dsMask);
  EXPECT_EQ(back->map, img->map);
  EXPECT_EQ(back->ts0, img->ts0);
  EXPECT_EQ(back->slotCount, 1);
  EXPECT_EQ(back->phoneMask[0], 0u);
  // The mask is rebuilt from the used slots: the set in slot 2/7 sits on E1 5/9, which gives bit 9
  // at index 4. The stale 0xFFFF of stream 1 is gone.
  EXPECT_EQ(back->phoneMask[4], 1u << 9);
  EXPECT_EQ(back->edSlotLabels[0], 'x');
  EXPECT_EQ(back->cachedMap[0], 0x11);  // the cache is not touched
  EXPECT_EQ(encodeQyf(*back).size(), kQyfFileSize);

  // 130 used phoneSlots: only 120 stay used.
  auto many = makeImage();
  // The flags are set directly in the array, which bypasses any limit and yields a file with more
  // used slots than the 120 that decoding keeps.
  for (int i = 0; i < 130; ++i) many->phoneSlots[std::size_t(i)].used = 1;
  ASSERT_EQ(decodeQyf(encodeQyf(*many), *back), QyfResult::Ok);
  EXPECT_EQ(back->slotCount, 120);
  EXPECT_EQ(back->buildWriteImage(false, 0x0109).phones.size(), 120u);

  // Short or foreign files leave the image as it was.
  const auto before = back->map;
  file[0] ^= 1;
  EXPECT_EQ(decodeQyf(file, *back), QyfResult::BadMagic);
  // The magic is restored first, so the refusals that follow can come only from the length.
  file[0] ^= 1;
  EXPECT_EQ(decodeQyf(std::span(file).first(49149), *back), QyfResult::ShortRead);
  // So are longer ones, by a byte or by a whole second file.
  for (const std::size_t extra : {std::size_t(1), kQyfFileSize}) {
    auto longer = file;
    longer.resize(kQyfFileSize + extra, 0);
    // A file that is too long gets the same result code as one that is too short: the size must
    // match exactly.
    EXPECT_EQ(decodeQyf(longer, *back), QyfResult::ShortRead) << extra;
  }
  EXPECT_EQ(back->map, before);
}

TEST(Qy51Grid, TextsOfEveryCellKind) {
  auto img = makeImage();
  auto& g = img->general;
  g.vsk(1) = 16;
  g.reserve(6) = 2;
  img->cell(1, 1) = {0x0010, sourceWord(2, 5)};
  // Bit 0x8000 in the first word means a loop and takes precedence over the partner that is still
  // stored in the second word.
  img->cell(1, 2) = {0x8010, sourceWord(2, 6)};
  img->cell(1, 3) = {0x0010, 0x8000};
  img->cell(1, 4) = {0x0010, 0x8001};
  // The low digit of the first word is the conference number and the next one counts the sources:
  // 0x0023 is conference 3 with two sources.
  img->cell(1, 5) = {0x0023, 1, 2};
  img->cell(1, 6) = {0x8000};
  img->dsMask[0] = 1u << 7;
  img->phoneMask[0] = 1u << 8;
  // Timeslot 9 has both a telephone slot and a connection to 3/3; the telephone text is the one
  // expected.
  img->slot(1, 9).used = 1;
  img->cell(1, 9) = {0x0010, sourceWord(3, 3)};
  const auto t = fillConfigGrid(*img, 2);
  struct Row {
    int col, row;
    const char* text;
  };
  // Row r shows timeslot r - 1, so cell 1/1 is read at row 2. Rows 0 and 33 are headers and
  // columns 0 and 17 carry timeslot numbers. With 2 passed to the fill, column 8 has a header and
  // column 9 is blank.
  for (const Row r : {Row{1, 0, " 1 E1"}, Row{8, 33, " 8 E1"}, Row{9, 0, ""}, Row{0, 1, "0"}, Row{17, 32, "31"},
                      Row{1, 1, "  X"}, Row{1, 2, " 2/5"}, Row{1, 3, "Шлейф"}, Row{1, 4, " Eth1"},
                      Row{1, 5, " Eth2"}, Row{1, 6, " 3 K"}, Row{1, 7, "Шлейф"}, Row{1, 8, "  ДС"},
                      Row{1, 9, "   Д"}, Row{1, 10, " ТЕЛ"}, Row{1, 17, " ВСК"}, Row{1, 18, ""},
                      Row{6, 2, "  2R"}, Row{6, 32, "  2R"}, Row{6, 1, "  X"}})
    EXPECT_EQ(t.at(r.col, r.row), r.text) << r.col << "," << r.row;
  EXPECT_TRUE(t.conferencesInUse.test(3));
  // Writing a reserve byte by hand is enough for the "2R" texts but does not count as a pair.
  EXPECT_FALSE(t.anyPair);
}

TEST(Qy51Grid, LabelsAreBoundedInHints) {
  auto img = makeImage();
  img->edSlotLabels.fill('w');  // full labels carry no terminating zero
  img->edStreamLabels.fill('s');
  // The slot label must stop after 15 characters although no zero ends it; reading on would run
  // into the next slot's label.
  const std::string hint = gridHint(*img, 4, 2, 4);
  EXPECT_EQ(hint, "2Е1  3КИ\n[" + std::string(15, 'w') + "]");
  EXPECT_NE(gridHint(*img, 4, 2, 0).find("[" + std::string(20, 's') + "]\n"), std::string::npos);
  // With 1 as the second argument column 5 lies outside the grid, so there is no hint.
  EXPECT_EQ(gridHint(*img, 1, 5, 3), "");
  setLabel(img->edStreamLabels.data(), kStreamLabelLen, "Очень длинная метка потока");
  // The limit counts characters and not UTF-8 bytes: 17 letters and 3 spaces make the 20 that fit,
  // which is 37 bytes once returned as UTF-8.
  EXPECT_EQ(streamLabel(*img, 1).size(), std::string("Очень длинная метка ").size());
}

TEST(Qy51Files, ExportWritesBothTablesWithSixteenColumns) {
  auto img = makeImage();
  img->general.setU16(4, 1);
  img->general.sync(2) = 12;
  img->general.reserve(3) = 1;
  // The export is produced in CP1251, so it is converted before being compared with the UTF-8
  // literals here.
  const std::string text = common::cp1251ToUtf8(exportTables(*img, 1, "Блок", {10, 20, 2, 255}));
  EXPECT_EQ(text.rfind("ЧЮ-51[Блок], адрес: [10.20.2.255]\n\nТаблица конфигурации потоков Е1:\n", 0), 0u);
  EXPECT_NE(text.find("\n Шлейф | вкл  |      |"), std::string::npos);
  // Sync source 0 is printed as internal, while another number names the stream, so streams 1 and
  // 2 differ here.
  EXPECT_NE(text.find("\n Синхр.| внутр| 12Е1 |"), std::string::npos);
  EXPECT_NE(text.find("\n Резерв|      |      |  1Е1 |"), std::string::npos);
  EXPECT_NE(text.find("\n 31|      |      |"), std::string::npos);
}

}  // namespace

namespace {

TEST(Qy51Channels, ConnectReleasesOldPartnersAndTheirSignallingTimeslot) {
  auto img = makeImage();
  img->general.vsk(4) = 16;
  ASSERT_TRUE(img->connect(1, 5, 4, 16));
  // A cell in plain use has one partner, so linking 1/5 anew must empty 4/16. Otherwise 4/16 would
  // still point at a cell that no longer points back.
  ASSERT_TRUE(img->connect(1, 5, 2, 9));  // 4/16 released, with stream 4's signalling timeslot
  EXPECT_EQ(img->cell(4, 16), Qy51Cell{});
  EXPECT_EQ(img->general.vsk(4), 0);
  EXPECT_EQ(img->cell(2, 9)[1], sourceWord(1, 5));
  img->dsMask[2] = 1u << 3;
  img->cell(5, 5) = {0x0011};
  // 1/7 is free, so each refusal comes from the target: reserved for the dispatcher network, a
  // conference member, or timeslot 0.
  for (auto [e, t] : {std::pair{3, 3}, std::pair{5, 5}, std::pair{1, 0}}) EXPECT_FALSE(img->connect(1, 7, e, t));
}

TEST(Qy51Channels, DisablingAConferenceMemberDropsItFromTheOthers) {
  auto img = makeImage();
  img->cell(1, 1) = {0x0021, sourceWord(1, 2), sourceWord(1, 3)};
  img->cell(1, 2) = {0x0021, sourceWord(1, 1), sourceWord(1, 3)};
  img->cell(1, 3) = {0x0021, sourceWord(1, 1), sourceWord(1, 2)};
  img->slot(1, 1).used = 1;
  img->slotCount = 1;
  img->disableChannel(1, 1);
  // Dropping 1/1 lowers the source count from 2 to 1, so 0x0021 becomes 0x0011, and the remaining
  // source moves up to the first place. The cell stays in conference 1.
  EXPECT_EQ(img->cell(1, 2), (Qy51Cell{0x0011, sourceWord(1, 3)}));
  EXPECT_EQ(img->cell(1, 3), (Qy51Cell{0x0011, sourceWord(1, 2)}));
  EXPECT_EQ(img->cell(1, 1), Qy51Cell{});
  // Disabling the channel also frees the telephone slot on it and brings the count down.
  EXPECT_EQ(img->slotCount, 0);
}

// The steps run on one image and build on each other, so their order matters.
TEST(Qy51Channels, LoopDsSignallingAndEthernetOnOneCell) {
  auto img = makeImage();
  img->connect(2, 4, 3, 4);
  img->toggleChannelLoop(2, 4);
  EXPECT_EQ(img->cell(2, 4)[0], 0x8000);
  EXPECT_EQ(img->cell(3, 4), Qy51Cell{});
  // Switching the loop off leaves the cell empty; the earlier link to 3/4 does not come back.
  img->toggleChannelLoop(2, 4);
  EXPECT_EQ(img->cell(2, 4)[0], 0);
  img->toggleDs(2, 4);
  EXPECT_EQ(img->dsMask[1], 1u << 4);
  img->setEthernet(2, 4, 0);  // reserved: not free
  EXPECT_EQ(img->cell(2, 4)[0], 0);
  img->toggleVsk(2, 16);
  EXPECT_EQ(img->general.vsk(2), 16);
  img->setEthernet(2, 5, 1);
  EXPECT_EQ(img->cell(2, 5)[1], 0x8001);
  // The template links streams 1 with 2 and 3 with 4. With true, timeslot 16 is connected like the
  // others and CRC-4 is switched on for the four streams.
  img->templatePairs(1, true);
  EXPECT_EQ(img->cell(1, 16)[1], sourceWord(2, 16));
  EXPECT_EQ(img->general.sync(2), 1);
  EXPECT_EQ(img->general.crc4(), 0x000F);  // streams 1-4 in two pairs
  // Applied over the previous result, the other variant has to undo it: timeslot 16 is
  // disconnected and given to signalling, and the CRC-4 bits are cleared.
  img->templatePairs(1, false);
  EXPECT_EQ(img->cell(3, 16), Qy51Cell{});
  EXPECT_EQ(img->cell(3, 15)[1], sourceWord(4, 15));
  EXPECT_EQ(img->general.vsk(4), 16);
  EXPECT_EQ(img->general.crc4(), 0);
}

}  // namespace

// Temperature sensors: the 1-Wire bus query and list write against the simulated controller, the sensor
// list rules, the module sensor images with their file, limits and key filter, the configuration word check
// and the module sensor transfer with bad frames.
#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "common/ByteReader.h"
#include "common/crc16.h"
#include "devices/site_controller/zt_module_sensors.h"
#include "devices/site_controller/zt_onewire.h"
#include "devices/site_controller/zt_sensor_transfer.h"
#include "sim/models/site_controller_modules.h"
#include "sim/models/site_controller_sensors.h"

using namespace devices::zt;
using Bytes = std::vector<std::uint8_t>;

// The simulated analog-input module, whose sensor images the tests read and write.
constexpr std::uint16_t kMod = net::sim::kSimAnalogModuleNumber;

namespace {

// The simulated controller: every request is answered at once; `edit` may change or drop a reply.
struct PeerZtSensors {
  net::sim::SiteControllerSensors sim;
  std::vector<Frame> sent;
  std::deque<Bytes> inbox;
  // Gets the reply by reference, so a test can alter bytes before they are queued. When it is left
  // empty, replies go through unchanged.
  std::function<bool(Bytes&)> edit;  // false drops the reply
  PeerZtSensors() { net::sim::siteControllerSensorsStart(sim); }
  // Replies are queued, not delivered from inside the call. The code under test sends from its own
  // tick or onReply, so the test loop hands a reply over after that method has returned.
  void receive(const Frame& f) {
    sent.push_back(f);
    std::vector<Bytes> out;
    net::sim::siteControllerSensorsRequest(sim, f.data(), f.size(), 0, out);
    for (Bytes& r : out)
      if (!edit || edit(r)) inbox.push_back(r);
  }
  // Counts sent frames by the operation letter in byte 1; the size test guards that index. The log
  // keeps growing until a test clears it, so counts cover the time since the last clear.
  std::size_t count(char op) const {
    return std::size_t(std::count_if(sent.begin(), sent.end(), [op](const Frame& f) { return f.size() > 1 && f[1] == op; }));
  }
};

// Joins a query to the simulated controller and to a file kept in memory, with counters for the
// callbacks. The query works on this rig's image and found list, and the callbacks capture this,
// so a rig must not be copied or moved. Keep query as the last member, because its initializer
// uses the ones above it.
struct OneWireRig {
  PeerZtSensors peer;
  ZtOneWireImage image, file;  // the window's image and the file on disk
  bool fileExists = false;
  ZtFoundSensors found{};
  int saves = 0, deletes = 0, failures = 0, keyMode = 0;
  bool listEnabled = true;
  ZtOneWireQuery query{image, found,
                       ZtOneWireEnv{[this](const Frame& f) { peer.receive(f); },
                                    [this] {
                                      // Stands for loading the file. A missing file puts defaults
                                      // into the image, so earlier content does not survive a
                                      // reload.
                                      if (fileExists) image = file;
                                      else image.setMissingFileDefaults();
                                    },
                                    [this] {
                                      file = image;
                                      fileExists = true;
                                      ++saves;
                                    },
                                    [this] {
                                      fileExists = false;
                                      ++deletes;
                                    },
                                    [this](bool on) { listEnabled = on; }, [] {}, [this] { ++failures; },
                                    [this] { ++keyMode; }}};
  // One tick may send a request; the inner loop then delivers its reply and also the replies to
  // whatever onReply sends in turn. The tick limit ends the loop if the query keeps its timer on,
  // so a broken query fails the expectations instead of hanging the test.
  void run(int ticks = 1000) {
    for (int t = 0; t < ticks && query.timerOn(); ++t) {
      query.tick();
      while (!peer.inbox.empty()) {
        Bytes r = peer.inbox.front();
        peer.inbox.pop_front();
        query.onReply(r);
      }
    }
  }
};

}  // namespace

TEST(OneWireQuery, ReadsTheListAndTheChangedImageThenStopsWhenTheWordMatches) {
  OneWireRig rig;
  rig.query.start(50);
  rig.run();
  EXPECT_FALSE(rig.query.timerOn());
  EXPECT_TRUE(rig.listEnabled);
  EXPECT_EQ(rig.peer.count('H'), 10u);  // all 20 entries, 2 at a time, though only 2 are found
  EXPECT_EQ(rig.found[1].kind, 1);
  // Entries past the found sensors equal a default ZtSensorId, the state that registration later
  // refuses as empty.
  EXPECT_EQ(rig.found[2], ZtSensorId{});
  // The image is read in 12 chunks, the last of 21 bytes, and saved.
  ASSERT_EQ(rig.peer.count('D'), 12u);
  const Frame& last = rig.peer.sent.back();
  // Bytes 2 and 4 of the request hold the offset and the length, low byte first. Eleven chunks
  // cover bytes 0 to 1099, and the last takes 21 more, 1121 in total.
  EXPECT_EQ(common::loadU16Le(&last[2]), 1100);
  EXPECT_EQ(common::loadU16Le(&last[4]), 21);
  EXPECT_EQ(rig.saves, 1);
  EXPECT_EQ(rig.image.bytes(), rig.peer.sim.oneWire);
  // Four registered sensors fill slots 0 to 3, which is why the registration test below expects
  // slot 4.
  EXPECT_EQ(countRegistered(rig.image), 4);

  // A second query finds the word equal: the file is reloaded and nothing is read.
  rig.peer.sent.clear();
  rig.query.start(50);
  rig.run();
  EXPECT_EQ(rig.peer.count('D'), 0u);
  // The save counter was not reset, so a value still at 1 proves that the second query saved
  // nothing.
  EXPECT_EQ(rig.saves, 1);
  EXPECT_EQ(rig.image.bytes(), rig.peer.sim.oneWire);
}

TEST(OneWireQuery, KeyReaderModeTimeoutAndStrayReplies) {
  OneWireRig rig;
  rig.peer.edit = [](Bytes& r) {
    // Byte 2 of the 'A' reply set to 0xFF selects key reader mode: the callback runs once, the
    // list is enabled again and no 'B' request follows.
    if (r[1] == 'A') r[2] = 0xFF;
    return true;
  };
  rig.query.start(50);
  rig.run();
  EXPECT_EQ(rig.keyMode, 1);
  EXPECT_TRUE(rig.listEnabled);
  EXPECT_EQ(rig.peer.count('B'), 0u);

  OneWireRig silent;
  silent.peer.edit = [](Bytes&) { return false; };
  silent.query.start(5);
  silent.run();
  EXPECT_EQ(silent.failures, 1);
  // Started with 5, the query sends five unanswered requests and then reports a single failure.
  EXPECT_EQ(silent.peer.sent.size(), 5u);
  // A late reply after the query ended does not start it again.
  EXPECT_FALSE(silent.query.onReply(Bytes{0, 'A', 0}));
  EXPECT_FALSE(silent.query.timerOn());
  // List replies past 20 entries or shorter than their entries are dropped.
  OneWireRig r2;
  r2.query.start(50);
  // First entry 19 with a count of 2 would reach entry 20, one past the last valid index. The 'D'
  // reply below announces 100 bytes but carries 2, so accepting it would read past its end.
  EXPECT_FALSE(r2.query.onReply(Bytes{0, 'H', 19, 2, 0, 0}));
  EXPECT_FALSE(r2.query.onReply(Bytes{0, 'D', 0, 0, 100, 0, 1, 2}));
}

TEST(OneWireQuery, WordZeroDropsTheFile) {
  OneWireRig rig;
  rig.fileExists = true;
  rig.file.setConfigWord(0x1111);
  // Bytes 0 and 1 are the configuration word. The file holds 0x1111, so the words differ, yet zero
  // leads to deletion and not to the read that another difference would start.
  rig.peer.sim.oneWire[0] = rig.peer.sim.oneWire[1] = 0;
  rig.query.start(50);
  rig.run();
  EXPECT_EQ(rig.deletes, 1);
  EXPECT_FALSE(rig.fileExists);
  EXPECT_EQ(rig.image.configWord(), 0);
  EXPECT_EQ(rig.peer.count('D'), 0u);
}

TEST(OneWireList, RegisterRemoveAndWriteBack) {
  OneWireRig rig;
  rig.query.start(50);
  rig.run();
  ZtOneWireImage& img = rig.image;
  // Register the first found sensor: it takes slot 4 with the defaults; the next found one moves up.
  const ZtSensorId second = rig.found[1];
  const auto slot = registerFoundSensor(img, rig.found, 0);
  ASSERT_EQ(slot, 4u);
  EXPECT_EQ(rig.found[0], second);
  const ZtSensorRecord r = img.record(4);
  EXPECT_EQ(r.channel, 4);
  EXPECT_EQ(r.flags, 15);
  EXPECT_FLOAT_EQ(r.amax, 32.0f);
  EXPECT_FALSE(registerFoundSensor(img, rig.found, 5));  // an empty entry

  // A name may have up to 19 characters; one of 20 is refused, not shortened.
  EXPECT_TRUE(setSensorName(img, 4, std::string(19, 'n')));
  EXPECT_FALSE(setSensorName(img, 4, std::string(20, 'n')));
  EXPECT_TRUE(removeRegisteredSensor(img, 0));
  // Five were registered after the addition above, so removing one brings the count back to 4.
  EXPECT_EQ(countRegistered(img), 4);
  EXPECT_EQ(img.record(19).channel, 255);
  EXPECT_EQ(img.record(19).flags, 15);

  // A full bus refuses a registration.
  ZtOneWireImage full;
  ZtFoundSensors f{};
  // Fills each of the 20 slots with an identifier different from the one offered next, so the
  // refusal comes from the lack of a free slot and not from a duplicate.
  for (std::size_t i = 0; i < 20; ++i) full.setSensorId(i, ZtSensorId{{1}, 2});
  f[0] = ZtSensorId{{9}, 1};
  EXPECT_FALSE(registerFoundSensor(full, f, 0));

  // The write: 12 chunks and a commit, the gauge at 13, the word of the commit kept.
  ZtOneWireWrite w;
  w.start(10);
  // Requests come from tick and replies go back through onReply, which updates the image it is
  // given. The limit of 100 ticks stops a write that would not finish.
  for (int t = 0; t < 100 && w.running(); ++t) {
    auto s = w.tick(img);
    for (const Frame& fr : s.send) rig.peer.receive(fr);
    while (!rig.peer.inbox.empty()) {
      w.onReply(rig.peer.inbox.front(), img);
      rig.peer.inbox.pop_front();
    }
  }
  // Twelve chunks plus the commit make 13 steps.
  EXPECT_EQ(w.gauge(), 13);
  EXPECT_EQ(rig.peer.count('E'), 12u);
  EXPECT_EQ(rig.peer.sim.commits, 1u);
  EXPECT_EQ(img.configWord(), common::loadU16Le(&rig.peer.sim.oneWire[0]));
  // The comparison starts at byte 2 because the first two bytes are the configuration word, which
  // the commit sets and the line above checks.
  EXPECT_TRUE(std::equal(img.bytes().begin() + 2, img.bytes().end(), rig.peer.sim.oneWire.begin() + 2));
}

TEST(OneWireList, TextsAndTemperatures) {
  EXPECT_EQ(sensorTypeName(0xABCD), "DS18S20");
  EXPECT_EQ(sensorTypeName(2), "DS18B20");
  EXPECT_EQ(sensorTypeName(3), "");
  // The code is printed as decimal bytes without padding or separators: 40, 255, 1, four zeros and
  // 9 join into 40255100009.
  EXPECT_EQ(romCodeText({40, 255, 1, 0, 0, 0, 0, 9}), "40255100009");
  std::array<ZtValueRecord, kOneWireSensors> t{};
  // After three header bytes comes one record: a flags byte of 1 and a little-endian float. With
  // the last byte 0x41 added, 00 00 C8 41 reads as 0x41C80000, which is 25.0.
  Bytes m{0, 'M', 0, 1, 0, 0, 0xC8};
  EXPECT_FALSE(decodeTemperatures(m, 1, t));  // one byte short
  m.push_back(0x41);
  ASSERT_EQ(decodeTemperatures(m, 1, t), 1u);
  EXPECT_FLOAT_EQ(t[0].value, 25.0f);
  EXPECT_EQ(t[0].flags, 1);
}

// ---- module sensor images --------------------------------------------------------------------------------------

namespace {
// The index in the second ROM byte keeps the sensors distinct. refresh must follow changes to
// found, since it builds the unregistered list from the found sensors that have no record.
ZtModuleSensorList listWithFound(std::size_t found) {
  ZtModuleSensorList l;
  for (std::size_t i = 0; i < found; ++i) l.found.push_back(ZtFoundSensor{{0x28, std::uint8_t(i)}, 2});
  l.refresh();
  return l;
}
}  // namespace

TEST(ModuleSensors, RegisterRemoveApplyAndChangeSum) {
  ZtModuleSensorList l = listWithFound(3);
  ASSERT_EQ(l.unregistered.size(), 3u);
  const std::uint32_t empty = l.changeSum();
  // The argument is an index into the unregistered list, while the result is the index of the new
  // record. Taking entry 1 first therefore still gives record 0 and the name DT_1.
  ASSERT_EQ(l.registerEntry(1), 0u);
  EXPECT_EQ(l.record(0).nameText(), "DT_1");
  EXPECT_EQ(l.record(0).flags, 0x8F);
  EXPECT_EQ(l.unregistered.size(), 2u);
  ASSERT_EQ(l.registerEntry(0), 1u);
  EXPECT_EQ(l.record(1).nameText(), "DT_2");
  EXPECT_NE(l.changeSum(), empty);
  // Registration has already brought the stored CRC up to date, so no separate update call is
  // needed here.
  EXPECT_EQ(moduleSensorStoredCrc(l.image), moduleSensorComputedCrc(l.image));
  EXPECT_EQ(l.findRegistered(romCodeText(l.record(1).rom), "DS18B20"), 1u);

  l.setLimits(0, -10, 60, 0, 50);
  // Copies the limits of record 0 to the other records but leaves each name alone, as the next two
  // checks show.
  l.applyToAll(0);
  EXPECT_FLOAT_EQ(l.record(1).amin, -10);
  EXPECT_EQ(l.record(1).nameText(), "DT_2");
  // Removal closes the gap: record 1 becomes record 0, the freed place returns to a default record
  // and the sensor goes back to the unregistered list, which grows from 1 to 2.
  ASSERT_TRUE(l.removeRecord(0));
  EXPECT_EQ(l.count(), 1u);
  EXPECT_EQ(l.record(0).nameText(), "DT_2");
  EXPECT_EQ(l.unregistered.size(), 2u);
  EXPECT_EQ(l.record(1), ZtModuleSensorRecord{});
  // Rebuilding the list gives the same two sensors, so the entry returned by the removal is not
  // doubled.
  l.refresh();
  EXPECT_EQ(l.unregistered.size(), 2u);

  // An image without sensors keeps the CRC 0.
  ZtModuleSensorList none;
  updateModuleSensorCrc(none.image);
  EXPECT_EQ(moduleSensorStoredCrc(none.image), 0);
}

TEST(ModuleSensors, SensorFileRoundTripAndRefusals) {
  ZtModuleSensorList l = listWithFound(2);
  l.registerEntry(0);
  const Bytes file = encodeSensorFile(l.image);
  // Two bytes of type, two of version and the 943-byte image make 947. The image is 941 bytes of
  // data followed by its two-byte CRC.
  ASSERT_EQ(file.size(), 947u);
  EXPECT_EQ(common::loadU16Le(&file[0]), 22);
  const ZtSensorFileResult r = decodeSensorFile(file);
  ASSERT_EQ(r.error, ZtSensorFileError::None);
  EXPECT_EQ(r.image, l.image);

  auto err = [&](auto edit) {
    // Each case edits a fresh copy, so one damaged byte cannot affect the next case.
    Bytes b = file;
    edit(b);
    return decodeSensorFile(b).error;
  };
  EXPECT_EQ(err([](Bytes& b) { b[0] = 23; }), ZtSensorFileError::WrongType);
  EXPECT_EQ(err([](Bytes& b) { b[2] = 2; }), ZtSensorFileError::WrongVersion);
  // Offset 942 in the image is the high byte of the CRC, so the data is intact and the checksum
  // alone fails.
  EXPECT_EQ(err([](Bytes& b) { b[4 + 942] ^= 1; }), ZtSensorFileError::Damaged);
  EXPECT_EQ(err([](Bytes& b) { b.resize(500); }), ZtSensorFileError::Damaged);
  // One byte cannot hold the two-byte type, so this counts as a wrong type, whereas 500 bytes
  // still have a good type and version and count as damaged.
  EXPECT_EQ(err([](Bytes& b) { b.resize(1); }), ZtSensorFileError::WrongType);
  // A count above 20 with a matching CRC is refused too.
  Bytes many = file;
  many[4] = 21;
  // The CRC is recomputed over the changed data; otherwise the file would be refused as damaged
  // before the count was looked at.
  common::storeU16Le(&many[4 + 941], Crc16Update(0xFFFF, &many[4], 941));
  EXPECT_EQ(decodeSensorFile(many).error, ZtSensorFileError::TooManySensors);
  EXPECT_STREQ(sensorFileErrorText(ZtSensorFileError::WrongVersion), "Неверная версия файла");
}

TEST(ModuleSensors, LimitChecksInTableOrder) {
  // The order is Amin, Rmin, Rmax, Amax, and each must be strictly below the next: 14 < 18 < 28 <
  // 32. Equal neighbours are refused in the cases below.
  const ZtShownLimits ok{"14", "18", "28", "32"};
  for (ZtLimitField f : {ZtLimitField::Amin, ZtLimitField::Rmin, ZtLimitField::Rmax, ZtLimitField::Amax})
    EXPECT_FALSE(checkLimit(f, ok));
  // The checks run in a fixed order and the first failure gives the message. Thus 128.5 is paired
  // with a lower regulation limit of 200: it passes the comparison with its neighbour and so
  // reaches the 128 check.
  struct Case {
    ZtLimitField field;
    ZtShownLimits shown;
    const char* starts;
  } cases[] = {
      {ZtLimitField::Amin, {"x", "18", "28", "32"}, "Аварийная нижняя граница задана некорректно!"},
      {ZtLimitField::Amin, {"18", "18", "28", "32"}, "Аварийная нижняя граница должна быть меньше регламентной"},
      {ZtLimitField::Amin, {"128.5", "200", "300", "400"}, "Аварийная нижняя граница должна быть меньше 128"},
      {ZtLimitField::Rmin, {"14", "28", "28", "32"}, "Регламентная нижняя граница должна быть меньше регламентной"},
      {ZtLimitField::Rmin, {"14", "14", "28", "32"}, "Регламентная нижняя граница должна быть больше аварийной"},
      {ZtLimitField::Rmax, {"14", "18", "32", "32"}, "Регламентная верхняя граница должна быть меньше аварийной"},
      {ZtLimitField::Rmax, {"14", "18", "18", "32"}, "Регламентная верхняя граница должна быть больше регламентной"},
      {ZtLimitField::Rmax, {"0", "1", "128.001", "200"}, "Регламентная верхняя граница должна быть меньше 128"},
      {ZtLimitField::Amax, {"14", "18", "28", "28"}, "Аварийная верхняя граница должна быть больше регламентной"},
      {ZtLimitField::Amax, {"14", "18", "28", "1000"}, "Аварийная верхняя граница должна быть меньше 128"},
      // An exponent, a word or a number past the float is no typed limit.
      {ZtLimitField::Amax, {"14", "18", "28", "1e3"}, "Аварийная верхняя граница задана некорректно!"},
      {ZtLimitField::Amax, {"14", "18", "28", "inf"}, "Аварийная верхняя граница задана некорректно!"},
      {ZtLimitField::Amin, {"nan", "18", "28", "30"}, "Аварийная нижняя граница задана некорректно!"},
  };
  for (const Case& c : cases) {
    const auto m = checkLimit(c.field, c.shown);
    ASSERT_TRUE(m) << c.starts;
    // rfind with position 0 can match only at the start, so this is a prefix test; the message may
    // go on after the expected words.
    EXPECT_EQ(m->rfind(c.starts, 0), 0u) << *m;
    EXPECT_NE(m->find("\nИзменения отменены."), std::string::npos);
  }
  EXPECT_FALSE(checkLimit(ZtLimitField::Amax, {"0", "1", "2", "128"}));  // 128 itself passes
  EXPECT_EQ(parseLimit(" -3.5 "), -3.5f);
  EXPECT_EQ(parseLimit("3,5"), 3.5f);  // the decimal comma an operator types
  EXPECT_FALSE(parseLimit("3,5x"));
  EXPECT_EQ(limitText(14.0f), "14");
  EXPECT_EQ(limitText(-2.125f), "-2.125");
}

TEST(ModuleSensors, LimitKeyFilter) {
  // The key is typed at caret, and want is the character to insert, which may differ from the key;
  // nullopt means the key is swallowed. The cases allow three digits before the point, not
  // counting the sign, and three after it: "-12" still takes a digit, "-123" does not.
  struct Case {
    std::string text;
    int caret;
    char key;
    std::optional<char> want;
  } cases[] = {
      {"12", 2, ',', '.'},  {"12", 1, '-', std::nullopt}, {"12", 0, '-', '-'}, {"", 0, '.', std::nullopt},
      {"12", 2, 'a', std::nullopt}, {"123", 3, '4', std::nullopt}, {"-123", 4, '4', std::nullopt},
      {"-12", 3, '3', '3'}, {"1.123", 5, '4', std::nullopt}, {"1.12", 4, '3', '3'}, {"1.2", 3, '.', std::nullopt},
      {"12", 1, '\b', '\b'}, {"12", 2, '.', '.'},
  };
  for (const Case& c : cases) EXPECT_EQ(limitKeyFilter(c.text, c.caret, c.key), c.want) << c.text << " " << c.key;
}

// ---- the configuration word check ---------------------------------------------------------------------------

namespace {

// Runs the word check on one table entry, with a map as the files on disk and a real transfer as
// the read window. The check and that nested transfer share one peer and one inbox, so replies
// must be taken off the queue before they are handled.
struct CheckRig {
  PeerZtSensors peer;
  ZtModuleTable table;
  std::array<ZtModuleSensorImage, kModuleEntries> areas{};
  std::map<std::size_t, ZtModuleSensorImage> files;
  std::vector<std::size_t> reads, deletes;
  bool shownList = false;
  int rebuilds = 0, timeouts = 0, wrong = 0;
  ZtSensorCrcCheck check{table, areas, ZtSensorCheckEnv{
      [this](const Frame& f) { peer.receive(f); }, [](std::size_t) { return true; },
      [this](std::size_t e, ZtModuleSensorImage& a) {
        auto it = files.find(e);
        // A nonzero result tells the check that there is no file, and the area is left untouched.
        if (it == files.end()) return -3;
        a = it->second;
        return 0;
      },
      [this](std::size_t e) { files.erase(e); deletes.push_back(e); },
      [this](std::size_t e) {
        reads.push_back(e);
        // The read window: the module's image into the area.
        ZtSensorTransfer t;
        // Sub-op 13 is the read, and the final true selects the main window's copy. The whole
        // transfer runs inside this callback, so the area is filled by the time the check goes on.
        t.start(table.entry(e).number, 13, areas[e], 10, true);
        ZtSensorStep s = t.tick();
        for (int k = 0; k < 100 && t.running(); ++k) {
          for (const Frame& f : s.send) peer.receive(f);
          // Clears the step after its frames are sent; otherwise a round without a reply would
          // send them again.
          s = {};
          while (!peer.inbox.empty()) {
            s = t.onReply(peer.inbox.front());
            peer.inbox.pop_front();
          }
        }
        return s.tag == 1;
      },
      [this](std::size_t e) { files[e] = areas[e]; }, [this] { ++rebuilds; }, [this] { ++timeouts; },
      [this] { ++wrong; }}};

  CheckRig() {
    ZtModuleEntry e;
    e.type = kModuleAnalog;
    e.number = kMod;
    e.hardware = 0x0201;
    e.software = 0x0502;
    // Entry 3 is the only one set, so a search from 0 must return 3.
    table.setEntry(3, e);
    check.setTimeout(5);
  }
  void run() {
    for (int t = 0; t < 200 && check.running(); ++t) {
      while (!peer.inbox.empty()) {
        // The reply is copied and removed before onReply, because that call can start the nested
        // read above, which empties the same inbox.
        const Bytes r = peer.inbox.front();
        peer.inbox.pop_front();
        if (shownList) check.pause();
        else check.onReply(r);
      }
      // A paused check is still running but its timer is off, so it gets no ticks and the loop
      // ends at its limit of 200.
      if (check.timerOn()) check.tick();
    }
  }
};

}  // namespace

TEST(SensorCheck, MissingFileIsReadMatchingWordIsNotChangedWordIsReread) {
  CheckRig rig;
  EXPECT_EQ(rig.check.start(0), 3);
  rig.run();
  EXPECT_FALSE(rig.check.running());
  ASSERT_EQ(rig.reads, std::vector<std::size_t>{3});
  EXPECT_EQ(rig.files.at(3), rig.peer.sim.modules.at(kMod).image);
  EXPECT_GE(rig.rebuilds, 1);

  // Now the file matches: no read.
  rig.reads.clear();
  rig.check.start(0);
  rig.run();
  EXPECT_TRUE(rig.reads.empty());

  // The module's configuration changes: the file is deleted and read again.
  auto& img = rig.peer.sim.modules.at(kMod).image;
  img[1 + 9] = 'Z';
  // The check compares the CRC word and not the whole image, so the changed byte would go
  // unnoticed without a new CRC at offset 941.
  common::storeU16Le(&img[941], Crc16Update(0xFFFF, img.data(), 941));
  rig.check.start(0);
  rig.run();
  // deletes was not cleared between the runs, so a single entry also proves that the first two
  // runs deleted nothing.
  EXPECT_EQ(rig.deletes, std::vector<std::size_t>{3});
  EXPECT_EQ(rig.reads, std::vector<std::size_t>{3});
  EXPECT_EQ(rig.files.at(3), img);
}

TEST(SensorCheck, SkipRulesPauseAndTimeout) {
  CheckRig rig;
  ZtModuleEntry e = rig.table.entry(3);
  // The low byte is the major version: 0x0302 is 2.03 and 0x0502 is 2.05. Each pair makes just one
  // of the two versions unsuitable, which shows that either is enough to skip the module.
  for (auto [hw, sw] : {std::pair{0x0101, 0x0502}, std::pair{0x0201, 0x0302}}) {
    e.hardware = std::uint16_t(hw);
    e.software = std::uint16_t(sw);
    rig.table.setEntry(3, e);
    EXPECT_EQ(rig.check.start(0), -1);  // exactly 1.01 or 2.03 is skipped
    EXPECT_TRUE(rig.peer.sent.empty());
  }
  CheckRig shown;
  shown.shownList = true;
  shown.check.start(0);
  shown.run();
  EXPECT_TRUE(shown.check.running());  // waits; nothing read
  EXPECT_FALSE(shown.check.timerOn());
  EXPECT_TRUE(shown.reads.empty());

  CheckRig silent;
  silent.peer.edit = [](Bytes&) { return false; };
  silent.check.start(0);
  silent.run();
  EXPECT_EQ(silent.timeouts, 1);
  EXPECT_FALSE(silent.check.running());
  // A reply whose CRC fails is ignored.
  EXPECT_FALSE(decodeSensorCrcReply(Bytes{0, '3', 22, kMod, 0, 11, 1, 2, 3, 4})->valid);
}

// ---- the module sensor transfer ------------------------------------------------------------------------------

TEST(SensorTransfer, WriteApplyAndReadBackWithBadFrames) {
  PeerZtSensors peer;
  int corrupt = 0;
  peer.edit = [&](Bytes& r) {
    // The size test spares short replies, and the counter goes down only for replies really
    // damaged, so corrupt is the exact number of bad frames.
    if (corrupt > 0 && r.size() > 8) {
      --corrupt;
      r.back() ^= 0x5A;  // the frame's CRC fails
    }
    return true;
  };
  ZtModuleSensorList l;
  for (std::size_t i = 0; i < 4; ++i) l.found.push_back(ZtFoundSensor{{0x28, 9, std::uint8_t(i)}, 2});
  l.refresh();
  // Index 0 each time, since every registration shortens the unregistered list and moves the next
  // sensor to the front.
  for (int i = 0; i < 4; ++i) l.registerEntry(0);
  ZtSensorTransfer t;
  t.start(kMod, 8, l.image, 10);
  ZtSensorStep s = t.tick();
  // Set before the first frame reaches the peer, so the damage starts with the first reply. The
  // loop makes no further ticks, so the repeats must come from onReply.
  corrupt = 4;  // four bad replies in a row are repeated silently
  int questions = 0;
  for (int k = 0; k < 200 && t.running(); ++k) {
    for (const Frame& f : s.send) peer.receive(f);
    s = {};
    while (!peer.inbox.empty()) {
      s = t.onReply(peer.inbox.front());
      peer.inbox.pop_front();
      if (s.question != ZtSensorQuestion::None) {
        ++questions;
        EXPECT_EQ(s.question, ZtSensorQuestion::Apply);
        EXPECT_EQ(s.questionText, "Применить конфигурацию?");
        // The answer gives a new step that replaces the question; its frames go out at the top of
        // the next round.
        s = t.answer(true);
      }
    }
  }
  EXPECT_EQ(questions, 1);
  EXPECT_EQ(s.tag, 1);
  EXPECT_TRUE(s.moduleApplied);
  EXPECT_EQ(peer.sim.modules.at(kMod).image, l.image);

  // Five bad replies in a row ask whether to write again.
  corrupt = 5;
  t.start(kMod, 8, l.image, 10);
  s = t.tick();
  ZtSensorQuestion asked = ZtSensorQuestion::None;
  for (int k = 0; k < 20 && asked == ZtSensorQuestion::None; ++k) {
    for (const Frame& f : s.send) peer.receive(f);
    s = {};
    // Stops at the question so that a later reply cannot overwrite the step that holds its text.
    while (!peer.inbox.empty() && asked == ZtSensorQuestion::None) {
      s = t.onReply(peer.inbox.front());
      peer.inbox.pop_front();
      asked = s.question;
    }
  }
  EXPECT_EQ(asked, ZtSensorQuestion::WriteFail);
  EXPECT_EQ(s.questionText, "Записать конфигурацию не удалось. Повторить запись?");
  s = t.answer(false);
  EXPECT_TRUE(s.done);
  EXPECT_EQ(s.tag, 0);
  ASSERT_EQ(s.send.size(), 1u);
  EXPECT_EQ(s.send[0], sensorApplyRequest(kMod, 2));  // the written records are discarded

  // Read back into a cleared image.
  peer.inbox.clear();
  ZtModuleSensorImage back{};
  // A stray byte shows that start clears the caller's image before any reply has arrived.
  back[5] = 7;
  t.start(kMod, 13, back, 10);
  EXPECT_EQ(back, ZtModuleSensorImage{});
  s = t.tick();
  for (int k = 0; k < 100 && t.running(); ++k) {
    for (const Frame& f : s.send) peer.receive(f);
    s = {};
    while (!peer.inbox.empty()) {
      s = t.onReply(peer.inbox.front());
      peer.inbox.pop_front();
    }
  }
  EXPECT_EQ(s.tag, 1);
  EXPECT_TRUE(s.saveCache);
  EXPECT_EQ(back, l.image);
}

TEST(SensorTransfer, EmptyWriteStartCountsAndTimeout) {
  ZtModuleSensorImage img{};
  ZtSensorTransfer t;
  t.start(kMod, 12, img, 3);
  ZtSensorStep s = t.tick();
  ASSERT_EQ(s.send.at(0), sensorEmptyRequest(kMod));
  // The empty write's reply goes straight to the apply question.
  Bytes ok{0, '3', 22, kMod, 0, 12, 2};
  const std::uint16_t c = Crc16Update(0xFFFF, &ok[6], 1);
  ok.push_back(std::uint8_t(c));
  ok.push_back(std::uint8_t(c >> 8));
  EXPECT_EQ(t.onReply(ok).question, ZtSensorQuestion::Apply);

  // A start reply with 21 sensors is bad, and is asked again at once.
  ZtSensorTransfer r;
  r.start(kMod, 13, img, 3);
  r.tick();
  Bytes start{0, '3', 22, kMod, 0, 13, 21, 0, 0};
  const std::uint16_t c2 = Crc16Update(0xFFFF, &start[6], 3);
  start.push_back(std::uint8_t(c2));
  start.push_back(std::uint8_t(c2 >> 8));
  const ZtSensorStep again = r.onReply(start);
  ASSERT_EQ(again.send.size(), 1u);
  EXPECT_EQ(again.send[0], sensorReadStartRequest(kMod));
  EXPECT_EQ(r.rounds(), 1u);

  // A start reply with count 0: an empty image, Tag 1 here but Tag 0 for the main window's copy.
  start[6] = 0;
  // The CRC must follow the changed count, or the reply would be rejected as damaged and the empty
  // case not reached.
  const std::uint16_t c3 = Crc16Update(0xFFFF, &start[6], 3);
  start[9] = std::uint8_t(c3);
  start[10] = std::uint8_t(c3 >> 8);
  EXPECT_EQ(r.onReply(start).tag, 1);
  ZtSensorTransfer m;
  m.start(kMod, 13, img, 3, true);
  m.tick();
  const ZtSensorStep mainDone = m.onReply(start);
  EXPECT_TRUE(mainDone.done);
  EXPECT_EQ(mainDone.tag, 0);

  // Silence: the time-out question of a write restarts at sub-op 8.
  ZtSensorTransfer w;
  w.start(kMod, 12, img, 2);
  w.tick();
  w.tick();
  // With a time-out of 2, the first two ticks pass and the third one asks.
  const ZtSensorStep q = w.tick();
  EXPECT_EQ(q.question, ZtSensorQuestion::Timeout);
  EXPECT_EQ(q.questionText, "Записать конфигурацию не удалось! Повторить запись?");
  // Byte 5 of the request is the sub-op. The transfer was started with 12, yet a repeat goes out
  // as 8.
  EXPECT_EQ(w.answer(true).send.at(0)[5], 8);
}

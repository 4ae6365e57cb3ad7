// The expansion modules' plain code: the four configurations and their files, the module frames and names,
// the status area's chunks and walk, the sensor value texts, the application list, and the table write,
// plan transfer and module write against scripted peers with loss and duplicate replies.
#include <gtest/gtest.h>

#include <bit>
#include <map>

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "common/crc16.h"
#include "devices/site_controller/zt_app_list.h"
#include "devices/site_controller/zt_module_configs.h"
#include "devices/site_controller/zt_module_protocol.h"
#include "devices/site_controller/zt_param_rules.h"
#include "devices/site_controller/zt_status_area.h"

using namespace devices::zt;

namespace {

// The status size is an explicit argument because walkStatus steps through the area by it;
// hardware 0x0201 and software 0x0402 are low byte first and read as 1.02 and 2.04.
ZtModuleEntry entry(std::uint8_t type, std::uint16_t number, std::uint16_t status, std::uint16_t sum = 0x1111) {
  ZtModuleEntry e;
  e.type = type;
  e.number = number;
  e.hardware = 0x0201;
  e.software = 0x0402;
  e.configChecksum = sum;
  e.statusSize = status;
  setFieldText(e.label, "lbl");
  return e;
}

// Copies the float's bit pattern low byte first to any offset, aligned or not. The caller must
// leave four bytes from at, since nothing here grows the vector.
void putF32(std::vector<std::uint8_t>& a, std::size_t at, float v) {
  common::storeU32Le(&a[at], std::bit_cast<std::uint32_t>(v));
}

}  // namespace

// ---- configurations and files -----------------------------------------------------------------------------

TEST(ZtModuleConfigs, FilesRoundTripAtTheirSizes) {
  // Channel 255 switches a meter off. An image is a 2-byte status size and five 46-byte meters,
  // 232 bytes in all; the file puts a 2-byte checksum in front, which makes 234. The status size
  // is 5 bytes per meter that is on, so 4 * 5 = 20.
  Zt86Config c86 = Zt86Config::defaults();
  c86.meters[2].channel = 255;
  c86.meters[1].amax = 15.5f;
  const auto f86 = encodeModuleConfigFile(0xBEEF, c86.statusSize(), c86);
  ASSERT_EQ(f86.size(), 234u);
  EXPECT_EQ(common::loadU16Le(&f86[2]), 20);  // four meters on
  // Records start at byte 4, after the checksum and the status size. A meter opens with its
  // 20-byte name, so meter 2's channel is at 4 + 92 + 20 = 116.
  EXPECT_EQ(f86[4 + 46 * 2 + 20], 255);
  EXPECT_EQ(common::loadU32Le(&f86[4 + 46 + 29]), std::bit_cast<std::uint32_t>(15.5f));
  ZtModuleConfigFile<Zt86Config> r86;
  ASSERT_EQ(decodeModuleConfigFile(f86, r86), ZtModuleFileError::None);
  EXPECT_EQ(r86.config, c86);
  EXPECT_EQ(r86.checksum, 0xBEEF);

  // Four 50-byte outputs and the 2-byte status size make 202 bytes, 204 with the checksum.
  Zt87Config c87 = Zt87Config::defaults();
  c87.outputs[3].flags |= kZt87NoConfirm;
  const auto f87 = encodeModuleConfigFile(1, c87.statusSize(), c87);
  ASSERT_EQ(f87.size(), 204u);
  EXPECT_EQ(f87[4 + 50 * 2 + 37], 0xE1);  // output 3's switching code
  ZtModuleConfigFile<Zt87Config> r87;
  ASSERT_EQ(decodeModuleConfigFile(f87, r87), ZtModuleFileError::None);
  EXPECT_EQ(r87.config, c87);

  // Eight 108-byte inputs and the status size make 866 bytes, 868 with the checksum. An input
  // takes 3 status bytes, hence 8 * 3 = 24.
  Zt89Config c89 = Zt89Config::defaults();
  const auto f89 = encodeModuleConfigFile(2, c89.statusSize(), c89);
  ASSERT_EQ(f89.size(), 868u);
  EXPECT_EQ(common::loadU16Le(&f89[2]), 24);
  ZtModuleConfigFile<Zt89Config> r89;
  ASSERT_EQ(decodeModuleConfigFile(f89, r89), ZtModuleFileError::None);  // 24 (all eight on) opens
  EXPECT_EQ(r89.config, c89);
  // Names are kept in CP1251, so the text is converted before it is compared with this UTF-8
  // literal.
  EXPECT_EQ(common::cp1251ToUtf8(fieldText(r89.config.inputs[7].name)), "\"Сухой\" контакт №8");

  Zt91Config c91;
  c91.port = 7;
  c91.baud = 115200;
  const auto f91 = encodeModuleConfigFile(3, 1, c91);
  ASSERT_EQ(f91.size(), 12u);
  ZtModuleConfigFile<Zt91Config> r91;
  ASSERT_EQ(decodeModuleConfigFile(f91, r91), ZtModuleFileError::None);
  EXPECT_EQ(r91.config, c91);

  // The image is what travels to the module: the file without its leading checksum, so each size
  // is two below the file size above.
  EXPECT_EQ(writeImage(c86).size(), 232u);
  EXPECT_EQ(writeImage(c87).size(), 202u);
  EXPECT_EQ(writeImage(c89).size(), 866u);
  EXPECT_EQ(writeImage(c91).size(), 10u);
}

TEST(ZtModuleConfigs, RefusesShortFilesAndStatusSizes) {
  // 25 is five meters at 5 bytes, the largest status size this type can have; 26 is the first
  // value refused.
  auto f86 = encodeModuleConfigFile(0, 25, Zt86Config::defaults());
  ZtModuleConfigFile<Zt86Config> r86;
  EXPECT_EQ(decodeModuleConfigFile(f86, r86), ZtModuleFileError::None);  // 25 still opens
  common::storeU16Le(&f86[2], 26);
  EXPECT_EQ(decodeModuleConfigFile(f86, r86), ZtModuleFileError::BadStatus);
  // The status size in the buffer is still the bad 26, yet the answer is Short: the length is
  // checked before the status field.
  EXPECT_EQ(decodeModuleConfigFile(std::span(f86).first(233), r86), ZtModuleFileError::Short);

  auto f89 = encodeModuleConfigFile(0, 25, Zt89Config::defaults());
  ZtModuleConfigFile<Zt89Config> r89;
  // The file has its full length, so only the status size is at fault: 25 passes for five meters
  // but is over the 24 of eight inputs.
  EXPECT_EQ(decodeModuleConfigFile(f89, r89), ZtModuleFileError::BadStatus);

  auto f87 = encodeModuleConfigFile(0, 10, Zt87Config::defaults());
  ZtModuleConfigFile<Zt87Config> r87;
  EXPECT_EQ(decodeModuleConfigFile(std::span(f87).first(100), r87), ZtModuleFileError::Short);

  // These files are complete and their status size is 0, so the refusal comes from the serial
  // settings alone and has its own error code.
  for (auto [stop, parity] : {std::pair<int, int>{0, 0}, {1, 2}, {4, 0}}) {
    Zt91Config c;
    c.stopBits = std::uint8_t(stop);
    c.parity = std::uint8_t(parity);
    ZtModuleConfigFile<Zt91Config> r;
    EXPECT_EQ(decodeModuleConfigFile(encodeModuleConfigFile(0, 0, c), r), ZtModuleFileError::BadRecord);
  }
}

TEST(ZtModuleConfigs, NamesWithoutTheirZeroAreCutAtTheField) {
  auto f = encodeModuleConfigFile(0, 0, Zt86Config::defaults());
  // Overwrites the whole name field of meter 0, bytes 4 to 23, so that no terminating zero is
  // left. Reading must stop at 19 characters instead of running on into the channel byte.
  std::fill_n(f.begin() + 4, 20, std::uint8_t('A'));
  ZtModuleConfigFile<Zt86Config> r;
  ASSERT_EQ(decodeModuleConfigFile(f, r), ZtModuleFileError::None);
  EXPECT_EQ(fieldText(r.config.meters[0].name), std::string(19, 'A'));
  ZtModuleEntry e;
  e.label.fill('x');
  EXPECT_EQ(moduleLabelText(e).size(), 19u);
}

TEST(ZtModuleConfigs, DiscreteOutputValidation) {
  struct Case {
    std::uint8_t device, param;
    std::uint16_t condition;
    float on, off;
    std::uint16_t pulses, period, repeat;
    Zt87Check want;
  };
  // With condition 0x08 the on limit must be at least 3 above the off limit: 53.0 - 50.0 passes,
  // 52.9 - 50.0 does not. With 0x10 the off limit must be the higher one by the same gap. The
  // pulse train must end before the repeat: 4 * 200 = 800 is below 1000, 5 * 200 = 1000 is not.
  const Case cases[] = {
      {1, 16, 0x08, 53.0f, 50.0f, 1, 200, 1000, Zt87Check::Ok},
      {1, 16, 0x08, 52.9f, 50.0f, 1, 200, 1000, Zt87Check::OnOffGap},
      {1, 16, 0x10, 50.0f, 53.0f, 1, 200, 1000, Zt87Check::Ok},
      {1, 16, 0x10, 50.0f, 52.0f, 1, 200, 1000, Zt87Check::OffOnGap},
      {1, 16, 0x00, 55.0f, 50.0f, 1, 200, 1000, Zt87Check::NoCondition},
      {1, 16, 0x08, 55.0f, 50.0f, 5, 200, 1000, Zt87Check::PulseTiming},  // equal is not below
      {1, 16, 0x08, 55.0f, 50.0f, 4, 200, 1000, Zt87Check::Ok},
      {1, kZt87ParamDiscrete, 0x00, 0, 0, 1, 200, 1000, Zt87Check::Ok},  // logic: no limits
      {255, 16, 0x00, 0, 0, 1, 200, 1000, Zt87Check::Ok},                // operator: no limits
  };
  for (const Case& c : cases) {
    Zt87Output o;
    o.sourceDevice = c.device;
    o.sourceParam = c.param;
    // The 0x05 bits are the same in all the cases, so only the condition bits under test change
    // the verdict.
    o.flags = std::uint16_t(0x05 | c.condition);
    o.limitOn = c.on;
    o.limitOff = c.off;
    o.pulses = c.pulses;
    o.pulsePeriod = c.period;
    o.repeatPeriod = c.repeat;
    EXPECT_EQ(validateOutput(o), c.want) << c.on << " " << c.off << " " << c.pulses;
  }
  EXPECT_NE(zt87CheckText(Zt87Check::PulseTiming).find("PulsePeriod * PulseCount < RepeatPeriod"), std::string::npos);
}

TEST(ZtModuleConfigs, DelaysAndPortNames) {
  // The delay is stored in 5 ms units: 30.0 / 0.005 = 6000. 30 seconds is itself allowed; a longer
  // or a negative delay gives no value rather than a clamped one.
  EXPECT_EQ(zt89DelayFromSeconds(30.0), std::optional<std::uint16_t>(6000));
  EXPECT_EQ(zt89DelayFromSeconds(0.0), std::optional<std::uint16_t>(0));
  EXPECT_FALSE(zt89DelayFromSeconds(30.1));
  EXPECT_FALSE(zt89DelayFromSeconds(-0.5));
  // One rule for the 5 ms unit: the module window counts a delay as the discrete parameter editor does.
  for (double s : {0.0049, 0.004, 0.07, 1.0, 12.3456, 29.999})
    EXPECT_EQ(zt89DelayFromSeconds(s), std::optional<std::uint16_t>(delayCount(s))) << s;
  // 4.9 ms is just under one unit and gives 0, so the count is cut, not rounded. The loop above
  // only compares two functions with each other; this fixes the actual value.
  EXPECT_EQ(zt89DelayFromSeconds(0.0049), std::optional<std::uint16_t>(0));
  // There are three outcomes to tell apart: a port number, 0 for a name that is not taken as a
  // port, and no value for a number that does not fit in a byte.
  EXPECT_EQ(zt91PortFromName("COM5"), std::optional<std::uint8_t>(5));
  EXPECT_EQ(zt91PortFromName("COM123"), std::optional<std::uint8_t>(123));
  EXPECT_EQ(zt91PortFromName("COM1234"), std::optional<std::uint8_t>(0));  // 7 characters
  EXPECT_EQ(zt91PortFromName("COM256"), std::nullopt);                     // does not fit: refused
  EXPECT_EQ(zt91PortFromName("COMx"), std::optional<std::uint8_t>(0));
}

// ---- names and frames -------------------------------------------------------------------------------------

TEST(ZtModuleProtocol, TypeNames) {
  EXPECT_EQ(moduleTypeName(22, 0x0001, 0), "ЦТ-086");
  EXPECT_EQ(moduleTypeName(22, 0x0101, 0), "ЦТ-086-1");
  // The same hardware 0x0201 gets two names depending on the software version: 0x0402 is 2.04,
  // newer than 2.03, and gives the -2 name, while 0x0302 is 2.03 itself and falls back to -1.
  EXPECT_EQ(moduleTypeName(22, 0x0201, 0x0402), "ЦТ-086-2");
  EXPECT_EQ(moduleTypeName(22, 0x0201, 0x0302), "ЦТ-086-1");  // 2.03 is not newer than 2.03
  EXPECT_EQ(moduleTypeName(22, 0x0202, 0), "ЦТ-086-?");
  EXPECT_EQ(moduleTypeName(25, 0, 0), "ЦТ-089");
  // A type without a known name shows its number directly, without the dash and the leading zero.
  EXPECT_EQ(moduleTypeName(40, 0, 0), "ЦТ40");
  ZtModuleEntry e = entry(23, 7, 10);
  // The spaces at both ends belong to the caption, and the number is padded to five digits.
  EXPECT_EQ(moduleFrameCaption(e), " Модуль ЦТ-087  №00007  [lbl] ");
  EXPECT_EQ(moduleVersionText(e), " Аппаратная версия модуля: 1.02, программная версия: 2.04");
}

TEST(ZtModuleProtocol, FramesAtTheirOffsets) {
  // Byte 1 is the command character. The module number is sent low byte first, so 0x0102 appears
  // as 0x02, 0x01.
  EXPECT_EQ(switchOutputRequest(0x0102, kZt87OutputCodes[2], true),
            (Frame{0x00, '4', 23, 0x02, 0x01, 1, 0xE1, 0x0F}));
  EXPECT_EQ(moduleApplyRequest(25, 9), (Frame{0x00, '(', 0xAC, 25, 9, 0, 0, 0, 0, 0}));
  EXPECT_EQ(moduleReadRequest(26, 9, 90, 12), (Frame{0x00, ')', 0xAB, 26, 9, 0, 90, 0, 12, 0}));
  const Frame s = sensorValueRequest(5, 1, {1, 2, 3, 4, 5, 6, 7, 8}, 3);
  ASSERT_EQ(s.size(), 18u);
  // Running the CRC over the data and then over its own stored bytes leaves 0 only if it was
  // stored in the right byte order, so this checks both the value and the order.
  EXPECT_EQ(Crc16Update(0xFFFF, s.data() + 6, 12), 0);  // the CRC closes the 10 bytes from byte 6
  const Frame c = calibrationRequest(5, 1, 3, 12.5f);
  ASSERT_EQ(c.size(), 12u);
  EXPECT_EQ(common::loadU32Le(&c[8]), std::bit_cast<std::uint32_t>(12.5f));
  ZtModuleTable t;
  t.setEntry(3, entry(22, 44, 15));
  const Frame b = tableBlockRequest(1, t);
  ASSERT_EQ(b.size(), 65u);
  // A block is a 3-byte header and two 31-byte entries, 65 bytes. Block 1 carries entries 2 and 3,
  // so entry 3 is the second record, at 3 + 31.
  EXPECT_EQ(decodeModuleEntry(std::span<const std::uint8_t, 31>(b.data() + 3 + 31, 31)), t.entry(3));
}

TEST(ZtModuleProtocol, RepliesCheckTheirLengthAndFields) {
  Frame v{0x00, '3', 22, 5, 0, 16, 0, 0, 0, 0, 20};
  common::storeU32Le(&v[6], std::bit_cast<std::uint32_t>(1.5f));
  EXPECT_FALSE(decodeSensorValue(v));  // index 20 is ignored
  // The last byte is the sensor index, and 19 is the highest one accepted. Without that byte the
  // reply is refused as too short.
  v[10] = 19;
  ASSERT_TRUE(decodeSensorValue(v));
  EXPECT_EQ(decodeSensorValue(v)->value, 1.5f);
  EXPECT_FALSE(decodeSensorValue(std::span(v).first(10)));
  // The header announces 12 bytes but only 3 follow it. The reply is still decoded, and the data
  // holds what really arrived, so callers must use its size and not the announced length.
  Frame rd{0x00, ')', 1, 26, 9, 0, 0, 0, 12, 0, 1, 2, 3};
  ASSERT_TRUE(decodeModuleRead(rd));
  EXPECT_EQ(decodeModuleRead(rd)->data.size(), 3u);  // never past the datagram
  EXPECT_FALSE(decodeEntryPair(Frame{0x00, '!', 1, 2}));
  EXPECT_FALSE(decodePresence(Frame(33, 0)));
}

TEST(ZtModuleProtocol, BlockPlans) {
  auto lengths = [](std::size_t size) {
    std::vector<int> out;
    for (const ZtBlock& b : blockPlan(size)) out.push_back(b.length);
    return out;
  };
  // Blocks are at most 90 bytes and the last one takes the rest: 232 = 90 + 90 + 52.
  EXPECT_EQ(lengths(232), (std::vector<int>{90, 90, 52}));
  EXPECT_EQ(lengths(202), (std::vector<int>{90, 90, 22}));
  EXPECT_EQ(lengths(866), (std::vector<int>{90, 90, 90, 90, 90, 90, 90, 90, 90, 56}));
  EXPECT_EQ(lengths(868).back(), 58);
  EXPECT_EQ(lengths(12), (std::vector<int>{12}));
  // A size of 0 does not give an empty plan but one full block, so a transfer always has a first
  // request.
  EXPECT_EQ(lengths(0), (std::vector<int>{90}));
}

// ---- status area ------------------------------------------------------------------------------------------

TEST(ZtStatusArea, ChunkPlanAndBounds) {
  ZtStatusArea a;
  a.reset(120);
  // Each call moves the plan on by one chunk. The pair is the offset and length from the frame;
  // -1, -1 stands for no request.
  auto req = [&] {
    const auto f = a.nextRequest();
    return f ? std::pair<int, int>{common::loadU16Le(&(*f)[2]), common::loadU16Le(&(*f)[4])} : std::pair{-1, -1};
  };
  EXPECT_EQ(req(), (std::pair{0, 75}));
  // 120 bytes are read as 75 + 45, after which the plan wraps to the start, so the area is polled
  // round and round.
  EXPECT_EQ(req(), (std::pair{75, 45}));
  EXPECT_EQ(req(), (std::pair{0, 75}));
  a.reset(75);
  EXPECT_EQ(req(), (std::pair{0, 75}));
  EXPECT_EQ(req(), (std::pair{0, 75}));  // never a chunk of 0
  a.reset(0);
  EXPECT_EQ(req(), (std::pair{-1, -1}));
  a.reset(5000);  // beyond the area: held to 801
  // Ten requests of 75 bytes cover offsets 0 to 749; the eleventh has only 801 - 750 = 51 bytes
  // left to ask for.
  for (int i = 0; i < 10; ++i) req();
  EXPECT_EQ(req(), (std::pair{750, 51}));
  // A reply reaching past the area is cut at its end.
  Frame r{0x00, '2', 0x1E, 0x03, 75, 0};  // offset 798
  // From offset 798 only three of the 75 bytes fit, at 798 to 800. The reply still counts as
  // stored.
  r.insert(r.end(), 75, 0xAA);
  EXPECT_TRUE(a.store(r));
  EXPECT_EQ(a.bytes()[800], 0xAA);
  Frame lying{0x00, '2', 0, 0, 75, 0, 1, 2};  // says 75, carries 2
  EXPECT_TRUE(a.store(lying));
  EXPECT_EQ(a.bytes()[1], 2);
}

TEST(ZtStatusArea, WalkByStatusSizes) {
  Zt86Config c86 = Zt86Config::defaults();
  c86.meters[0].channel = 255;
  c86.meters[3].channel = 255;  // three channels: meters 1, 2, 4
  // Only the first and the last output stay on, each with 5 status bytes, which matches the status
  // size of 10 given below.
  Zt87Config c87 = Zt87Config::defaults();
  c87.outputs[1].channel = 255;
  c87.outputs[2].channel = 255;  // two outputs
  Zt89Config c89 = Zt89Config::defaults();
  for (int i = 2; i < 8; ++i) c89.inputs[std::size_t(i)].channel = 255;
  c89.inputs[1].flags = 0x08;  // pre-alarm latching only
  // The inputs to the walk hold pointers to these variants, so they must outlive the call. A
  // monostate means there is no configuration file for the module.
  const ZtModuleConfig m86 = c86, m87 = c87, m89 = c89, none = std::monostate{};

  std::vector<std::uint8_t> area(801, 0);
  // Analog: 15 bytes at 0; flags alarm / warning / none.
  area[0] = 0x04, putF32(area, 1, 12.25f);
  // An analog channel is a flag byte followed by a 4-byte float, and only channels that are on
  // take space: the second one has its flag at 5 and its value at 6.
  area[5] = 0x01, putF32(area, 6, 8.0f);
  area[10] = 0, putF32(area, 11, 17.0f);
  // Discrete: 10 bytes at 15.
  area[15] = 15, area[20] = 240;
  // Dry-contact: status size 24 at 25 (only two inputs on): the states at 25 + 2 and 25 + 5.
  area[27] = 1, area[30] = 1;
  // Absent module: 5 bytes at 49; file-less present module: 3 bytes at 54; then a second analog one at 57.
  area[57] = 0x08, putF32(area, 58, 13.0f);

  // A second analog module with a single channel. Its meters are emptied first, so that only the
  // one copied in counts as on.
  ZtModuleConfig c86b = Zt86Config::defaults();
  std::get<Zt86Config>(c86b).meters = {};
  std::get<Zt86Config>(c86b).meters[0] = Zt86Config::defaults().meters[1];  // one voltage channel
  // The walk moves on by the entry's status size, not by what it could show: 0, 15, 25, 49, 54,
  // 57. Absent modules and those without a file are stepped over in the same way; otherwise the
  // module at 57 would read a neighbour's bytes.
  const std::vector<ZtStatusInput> in = {
      {entry(22, 1, 15), true, &m86},  {entry(23, 2, 10), true, &m87}, {entry(25, 3, 24), true, &m89},
      {entry(22, 4, 5), false, &m86},  {entry(25, 5, 3), true, &none}, {entry(22, 6, 5), true, &c86b},
      {entry(26, 7, 0), true, &none},  {ZtModuleEntry{}, false, nullptr},
  };
  std::vector<ZtModuleStatusView> out(in.size());
  walkStatus(area, in, out);

  ASSERT_EQ(out[0].state, ZtModuleState::Values);
  ASSERT_EQ(out[0].count, 3);
  // The flag byte chooses the lamp: 0x04 gives red here, 0x01 gives yellow on the next channel,
  // and 0x08 gives red on the module at 57.
  EXPECT_EQ(out[0].channels[0].lamp, ZtLamp::Red);
  EXPECT_EQ(out[0].channels[0].text, "12.2500 В");
  EXPECT_EQ(out[0].channels[1].lamp, ZtLamp::Yellow);
  // Values outside the range are shown as the limit they passed, not as a number: 8.0 is below 9
  // and 17.0 is above 16.
  EXPECT_EQ(out[0].channels[1].text, "< 9 В");
  // Switched-off meters leave no row, so a row's position is not its meter number. The third row
  // is meters[3], reported counting from 1.
  EXPECT_EQ(out[0].channels[2].index, 4);
  EXPECT_EQ(out[0].channels[2].text, "> 16 В");
  ASSERT_EQ(out[1].count, 2);
  // State byte 15 (0x0F) reads as on and 240 (0xF0) as off.
  EXPECT_EQ(out[1].channels[0].text, "Включен");
  EXPECT_EQ(out[1].channels[0].lamp, ZtLamp::Green);
  EXPECT_EQ(out[1].channels[1].text, "Выключен");
  // Unlike the meters, outputs are numbered from 0 here: this is outputs[3].
  EXPECT_EQ(out[1].channels[1].index, 3);
  ASSERT_EQ(out[2].count, 2);
  // Both inputs have state 1, so the two lamps differ only because of the configured flags.
  EXPECT_EQ(out[2].channels[0].lamp, ZtLamp::Red);     // alarm latching (default flags 15)
  EXPECT_EQ(out[2].channels[1].lamp, ZtLamp::Yellow);  // pre-alarm latching only
  EXPECT_EQ(out[3].state, ZtModuleState::Absent);
  EXPECT_EQ(out[4].state, ZtModuleState::NoFile);
  ASSERT_EQ(out[5].count, 1);
  EXPECT_EQ(out[5].channels[0].lamp, ZtLamp::Red);  // the next module's block after the whole dry block
  EXPECT_EQ(out[5].channels[0].text, "13.0000 В");
  EXPECT_EQ(out[6].state, ZtModuleState::NoData);
  EXPECT_EQ(out[7].state, ZtModuleState::Empty);

  // The area ends inside a module: its rows stay unread.
  std::vector<ZtModuleStatusView> cut(1);
  // Twelve bytes hold the first two 5-byte channels whole. The third would need bytes 10 to 14, so
  // it is marked unread instead of being shown from a partial value.
  walkStatus(std::span(area).first(12), std::span(in).first(1), cut);
  EXPECT_TRUE(cut[0].channels[1].read);
  EXPECT_FALSE(cut[0].channels[2].read);
}

TEST(ZtStatusArea, SensorAndCurrentTexts) {
  ZtModuleSensor s;
  s.flags = 0x80;
  EXPECT_EQ(sensorValueView(-0.5f, s).text, "-0.50 C");
  EXPECT_EQ(sensorValueView(12.05f, s).text, "12.05 C");
  // A small negative value that rounds to zero must not appear as "-0.00".
  EXPECT_EQ(sensorValueView(-0.001f, s).text, "0.00 C");
  EXPECT_EQ(sensorValueView(250.5f, s).text, "Обрыв");
  EXPECT_FALSE(sensorValueView(250.5f, s).measured);
  // With the 0x80 bit clear the sensor is off, and the value passed in is not shown.
  s.flags = 0;
  EXPECT_EQ(sensorValueView(20, s).text, "Выключен");
  // With both limits enabled, 41 is over amax 40 and gives red, 35 is only over rmax 30 and gives
  // yellow, and 25 is under both.
  s.flags = 0x80 | 0x08 | 0x04;
  s.amax = 40, s.rmax = 30;
  EXPECT_EQ(sensorValueView(41, s).lamp, ZtLamp::Red);
  EXPECT_EQ(sensorValueView(35, s).lamp, ZtLamp::Yellow);
  EXPECT_EQ(sensorValueView(25, s).lamp, ZtLamp::Face);
  // The first argument selects amperes, which are printed with two decimals where volts have four;
  // below -70 the limit is shown instead.
  EXPECT_EQ(zt86ValueText(true, -71), "< -70 А");
  EXPECT_EQ(zt86ValueText(true, 1.234f), "1.23 А");
}

// ---- application list -------------------------------------------------------------------------------------

TEST(ZtAppList, ParseKeepsLinesWithoutSeparatorAndRoundTrips) {
  // Byte 0x01 separates the name from the path. The text mixes both line endings, has an empty
  // line and ends without a line break, and still must give exactly three applications.
  const std::string text = common::utf8ToCp1251("Терминал\x01/usr/bin/xterm\r\n/opt/без имени\n\nmc\x01/usr/bin/mc");
  const ZtAppList l = parseAppList(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  ASSERT_EQ(l.apps.size(), 3u);
  EXPECT_EQ(l.apps[0], (ZtApp{"Терминал", "/usr/bin/xterm"}));
  EXPECT_EQ(l.apps[1], (ZtApp{"", "/opt/без имени"}));  // no name: the whole line is the path
  EXPECT_EQ(l.apps[2].path, "/usr/bin/mc");
  EXPECT_EQ(firstIncompleteRow(l.apps), 1);  // the editor refuses it until it is named
  EXPECT_EQ(parseAppList(encodeAppList(l.apps)).apps, l.apps);
  // A single empty row counts as an empty list and is accepted, but an empty row after a filled
  // one is reported.
  EXPECT_EQ(firstIncompleteRow({{"", ""}}), -1);
  EXPECT_EQ(firstIncompleteRow({{"a", ""}}), 0);
  EXPECT_EQ(firstIncompleteRow({{"a", "b"}, {"", ""}}), 1);
  EXPECT_EQ(appNameFromPath("C:\\Tools\\putty.exe"), "putty");
  EXPECT_EQ(appNameFromPath("/usr/bin/xterm"), "xterm");
  EXPECT_EQ(appWorkingFolder("/opt/x/run"), "/opt/x");
  ZtAppBinding b;
  // select returns the slot of the module and takes a free one if it has none. With true a new
  // slot starts at application 0, with false it has no application yet.
  EXPECT_EQ(b.select(7, true), 0);
  EXPECT_EQ(b.entries[0].index, 0);
  EXPECT_TRUE(b.store(7, 3));
  // Selecting a module that already has a slot must keep its stored choice; going back to 0 here
  // would lose the 3.
  EXPECT_EQ(b.select(7, true), 0);
  EXPECT_EQ(b.entries[0].index, 3);
  EXPECT_EQ(b.select(8, false), 1);
  EXPECT_EQ(b.entries[1].index, ZtAppBinding::kFree);
  b.release(7);
  EXPECT_EQ(b.entries[0].module, ZtAppBinding::kFree);
}

// ---- exchanges --------------------------------------------------------------------------------------------

TEST(ZtModuleExchanges, TableWriteWithLossDuplicateAndRefusals) {
  ZtModuleTable t;
  t.setEntry(0, entry(22, 1, 15));
  ZtTableWriter w;
  Frame f = w.start(t, 30);  // 3 ticks per attempt
  EXPECT_EQ(f[1], '#');
  EXPECT_EQ(f[2], 0);
  // Block 0's reply is lost: the fourth tick resends it.
  EXPECT_FALSE(w.tick());
  EXPECT_FALSE(w.tick());
  EXPECT_FALSE(w.tick());
  auto again = w.tick();
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)[2], 0);
  // Starts at 0 again because block 0 has only been resent so far. The reply to block 15 returns
  // the commit request instead of another block, so next is set on each turn.
  for (std::uint8_t i = 0; i < 16; ++i) {
    auto next = w.onReply(Frame{0x00, '#', i});
    ASSERT_TRUE(next);
    if (i == 3) {  // a duplicate of block 3 counts a retry and resends block 4
      // The writer is already waiting for block 4. If the duplicate moved it on to 5, block 4
      // would be passed without ever being acknowledged.
      auto dup = w.onReply(Frame{0x00, '#', 3});
      ASSERT_TRUE(dup);
      EXPECT_EQ((*dup)[2], 4);
    }
  }
  EXPECT_EQ(w.block(), ZtTableWriter::kCommitStep);
  // A last byte of 0 refuses the commit and makes the writer send it again. Four refusals are
  // tolerated and a later success still completes the write; the fifth in a row ends it with
  // WriteError, as the second writer below shows.
  for (int i = 0; i < 4; ++i) {
    auto r = w.onReply(Frame{0x00, '$', 0xC0, 0});
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, tableCommitRequest());
  }
  EXPECT_FALSE(w.onReply(Frame{0x00, '$', 0xC0, 1}));
  EXPECT_EQ(w.result(), ZtExchange::Done);
  EXPECT_FALSE(w.onReply(Frame{0x00, '$', 0xC0, 1}));  // a duplicate success changes nothing
  // 16 blocks and the commit make 17 steps.
  EXPECT_EQ(w.progress(), 17);

  ZtTableWriter refused;
  refused.start(t, 30);
  for (std::uint8_t i = 0; i < 16; ++i) refused.onReply(Frame{0x00, '#', i});
  for (int i = 0; i < 5; ++i) refused.onReply(Frame{0x00, '$', 0xC0, 0});
  EXPECT_EQ(refused.result(), ZtExchange::WriteError);

  ZtTableWriter silent;
  silent.start(t, 10);
  for (int i = 0; i < 12; ++i) silent.tick();
  EXPECT_EQ(silent.result(), ZtExchange::NoAnswer);
}

namespace {

// A controller holding a table, an unregistered list and module configurations; answers requests as the
// transfer sends them.
struct ScriptedController {
  ZtModuleTable table;
  ZtModuleList unregistered{};
  std::map<std::uint16_t, std::vector<std::uint8_t>> configs;  // by module number
  // Answers from the held data without keeping any state, so a resent request gets the same reply
  // again.
  Frame answer(const Frame& q) const {
    if (q[1] == ' ' || q[1] == '!') {
      Frame r{0x00, q[1], q[2]};
      r.resize(65);
      for (int k = 0; k < 2; ++k) {
        // Block n carries entries 2n and 2n + 1.
        const std::size_t i = q[2] * 2u + std::size_t(k);
        const ZtModuleEntry e = q[1] == ' ' ? table.entry(i) : unregistered[i];
        encodeModuleEntry(e, std::span<std::uint8_t, 31>(r.data() + 3 + 31 * k, 31));
      }
      return r;
    }
    if (q[1] == ')') {
      Frame r(q.begin(), q.end());
      r[2] = 1;
      const std::uint16_t n = common::loadU16Le(&q[4]), off = common::loadU16Le(&q[6]), len = common::loadU16Le(&q[8]);
      // at() throws for a module that has no configuration here, so reading a module that should
      // have been skipped fails the test.
      const auto& c = configs.at(n);
      // Past the end of the image the reply is filled with zeros, so it has the length that was
      // asked for.
      for (std::size_t i = 0; i < len; ++i) r.push_back(off + i < c.size() ? c[off + i] : 0);
      return r;
    }
    return {};
  }
};

}  // namespace

TEST(ZtModuleExchanges, PlanTransferKeepsBlocksByIndex) {
  ScriptedController ctl;
  ctl.table.setEntry(0, entry(26, 10, 1, 0x0A0A));
  ctl.table.setEntry(1, entry(25, 11, 24, 0x0B0B));
  ctl.table.setEntry(2, entry(22, 12, 15, 0x0C0C));  // the local file is up to date
  ctl.table.setEntry(3, entry(23, 13, 0, 0));        // checksum 0: its file goes
  ctl.unregistered[5] = entry(22, 99, 0);
  ctl.configs[10] = writeImage(Zt91Config{});
  ctl.configs[11] = writeImage(Zt89Config::defaults());

  // A local file starts with its checksum, low byte first. Module 12's 0x0C0C equals its table
  // entry, so it is not read; modules 10 and 11 have no file and must be.
  std::map<std::uint16_t, std::vector<std::uint8_t>> files{{12, {0x0C, 0x0C}}, {13, {1, 2}}};
  std::vector<std::uint16_t> removed;
  ZtModuleList unregistered{};
  int saves = 0;
  ZtModuleTable saved;
  ZtPlanPeer peer;
  peer.fileChecksum = [&](const ZtModuleEntry& e) -> std::optional<std::uint16_t> {
    auto it = files.find(e.number);
    // No value means there is no usable local file, which also covers one too short to hold a
    // checksum.
    if (it == files.end() || it->second.size() < 2) return std::nullopt;
    return common::loadU16Le(it->second.data());
  };
  peer.removeFile = [&](const ZtModuleEntry& e) { removed.push_back(e.number), files.erase(e.number); };
  peer.writeFile = [&](const ZtModuleEntry& e, const std::vector<std::uint8_t>& b) { return files[e.number] = b, true; };
  peer.saveTable = [&](ZtModuleTable& t) { return ++saves, saved = t, true; };
  peer.storeUnregistered = [&](std::size_t i, const ZtModuleEntry& e) { unregistered[i] = e; };

  ZtPlanTransfer tr;
  tr.start(0x7777, 10, peer);
  int sent = 0;
  std::optional<Frame> q = tr.tick();
  std::optional<Frame> lastRegistered;
  while (tr.result() == ZtExchange::Running && sent < 500) {
    if (!q) {
      q = tr.tick();
      continue;
    }
    ++sent;
    const Frame a = ctl.answer(*q);
    // The fourth registered block's reply is lost once; block 2's reply arrives twice.
    if ((*q)[1] == ' ' && (*q)[2] == 4 && lastRegistered != q) {
      // Remembering the dropped request lets its identical resend through, so the reply is lost
      // only once. Until then the table is incomplete and must not have been saved.
      lastRegistered = q;
      EXPECT_EQ(saves, 0);
      q = tr.tick();
      continue;
    }
    // The return value of the first copy is dropped on purpose; the same reply is then delivered
    // again below, and the transfer has to go on from there.
    if ((*q)[1] == ' ' && (*q)[2] == 2) tr.onReply(a);
    // A read reply for another offset is ignored.
    if ((*q)[1] == ')' && common::loadU16Le(&(*q)[6]) == 90) {
      Frame wrong = ctl.answer(moduleReadRequest(25, 11, 0, 90));
      EXPECT_FALSE(tr.onReply(wrong));
    }
    q = tr.onReply(a);
    // No new request after a reply does not mean the transfer is over; ticking brings out the next
    // or the repeated one.
    if (!q) q = tr.tick();
  }
  ASSERT_EQ(tr.result(), ZtExchange::Done);
  EXPECT_EQ(saves, 1);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(saved.entry(i), ctl.table.entry(i));
  EXPECT_EQ(saved.identifier(), 0x7777);
  EXPECT_EQ(unregistered[5], ctl.unregistered[5]);
  ASSERT_EQ(files[10].size(), 12u);
  // The file is the 10-byte image with a checksum in front, and that checksum comes from the
  // module's table entry.
  EXPECT_EQ(common::loadU16Le(files[10].data()), 0x0A0A);
  ZtModuleConfigFile<Zt91Config> f91;
  EXPECT_EQ(decodeModuleConfigFile(files[10], f91), ZtModuleFileError::None);
  ASSERT_EQ(files[11].size(), 868u);
  ZtModuleConfigFile<Zt89Config> f89;
  ASSERT_EQ(decodeModuleConfigFile(files[11], f89), ZtModuleFileError::None);
  EXPECT_EQ(f89.config, Zt89Config::defaults());
  EXPECT_EQ(files[12], (std::vector<std::uint8_t>{0x0C, 0x0C}));  // not read again
  EXPECT_EQ(files.count(13), 0u);
  EXPECT_EQ(removed, (std::vector<std::uint16_t>{13}));
}

TEST(ZtModuleExchanges, PlanTransferWithoutAnswerEnds) {
  ZtPlanTransfer tr;
  // The peer's callbacks are left empty: without a single answer the transfer has to end before it
  // needs them.
  tr.start(1, 3, {});
  for (int i = 0; i < 4; ++i) tr.tick();
  EXPECT_EQ(tr.result(), ZtExchange::NoAnswer);
}

TEST(ZtModuleExchanges, ModuleWrite) {
  const auto image = writeImage(Zt86Config::defaults());
  ZtModuleWriter w;
  Frame f = w.start(22, 5, image, 5, true);
  std::vector<std::uint16_t> offsets;
  // Follows the data blocks until the writer changes to the apply request; the guard stops a
  // writer that never gets there.
  for (int guard = 0; guard < 10 && f[1] == '\''; ++guard) {
    const std::uint16_t off = common::loadU16Le(&f[6]), len = common::loadU16Le(&f[8]);
    offsets.push_back(off);
    EXPECT_EQ(f.size(), 10u + len);
    EXPECT_TRUE(std::equal(f.begin() + 10, f.end(), image.begin() + off));
    // The acknowledgement repeats the 10-byte header of the block and adds a result byte, where 1
    // means accepted.
    Frame ack(f.begin(), f.begin() + 10);
    ack.push_back(1);
    auto next = w.onReply(ack);
    ASSERT_TRUE(next);
    f = *next;
  }
  EXPECT_EQ(offsets, (std::vector<std::uint16_t>{0, 90, 180}));
  EXPECT_EQ(f, moduleApplyRequest(22, 5));
  EXPECT_EQ(w.tick(), f);  // a time-out resends the apply
  // The reply to the apply carries the new checksum in its last two bytes, low byte first. Zero
  // means refused, and one refusal leaves the write running.
  Frame refused{0x00, '(', 0, 22, 5, 0, 0, 0, 0, 0, 0, 0};
  w.onReply(refused);
  EXPECT_EQ(w.result(), ZtExchange::Running);
  Frame ok = refused;
  ok[10] = 0x34, ok[11] = 0x12;
  w.onReply(ok);
  EXPECT_EQ(w.result(), ZtExchange::Done);
  EXPECT_EQ(w.checksum(), 0x1234);

  ZtModuleWriter serial;
  // With false as the last argument a silent module gets no repeated request: three ticks pass
  // without a frame and the fourth ends the write.
  serial.start(26, 5, writeImage(Zt91Config{}), 3, false);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(serial.tick());
  EXPECT_EQ(serial.result(), ZtExchange::Running);
  serial.tick();
  EXPECT_EQ(serial.result(), ZtExchange::NoAnswer);

  ZtModuleWriter refusing;
  refusing.start(25, 5, writeImage(Zt89Config::defaults()), 5, true);
  // The result byte is 0, so the first block is refused; five refusals end the write.
  for (int i = 0; i < 5; ++i) refusing.onReply(Frame{0x00, '\'', 0, 25, 5, 0, 0, 0, 90, 0, 0});
  EXPECT_EQ(refusing.result(), ZtExchange::WriteError);
}

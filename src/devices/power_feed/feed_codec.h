// Wire records of the line-power feed boards: ЗГ-72 (one service port per operation, no operation byte),
// ЗГ-77 / ЗГ-79 ([0, op] frames on 0x2C08 / 0x2C14, low byte first) and ЗГ-78 / ЗГ-80 ([0, op] frames on
// 0x2C10, high byte first with IEEE singles). Every decoder returns nothing for a reply shorter than its layout.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace devices::feed {

using FeedBytes = std::vector<std::uint8_t>;
using FeedSpan = std::span<const std::uint8_t>;

// The three identification words (device type high byte first on the wire, the versions low byte first).
struct FeedIdent {
  std::uint16_t type = 0, hardware = 0, software = 0;
};

// A wire voltage: a raw value above 999 is in 0.1 V, otherwise in V.
float feedWireVolts(std::uint16_t raw);

// The settings byte: bits 0-2 the list item + 1 (masked with 7), bit 4 automatic restart, bit 5 work with
// leakage. A mouse press on a check box runs before it toggles, so that box's bit goes out inverted.
enum class FeedSettingsInput { List, AutoRestartPress, LeakWorkPress };
std::uint8_t feedSettingsByte(FeedSettingsInput input, int listItem, bool autoRestartTicked, bool leakWorkTicked);

// ---- ЗГ-72 (device type 4): ports 0x2410-0x2418, identification 0x2401.
constexpr std::uint16_t kZg72IdentPort = 0x2401, kZg72StatusPort = 0x2414, kZg72TakePort = 0x2410,
                        kZg72ReleasePort = 0x2411, kZg72FeedOnPort = 0x2412, kZg72FeedOffPort = 0x2413,
                        kZg72NormalPort = 0x2415, kZg72ReversePort = 0x2416, kZg72NextRegenPort = 0x2417,
                        kZg72SettingsPort = 0x2418;

struct Zg72Status {
  float load = 0, feed = 0, positive = 0, negative = 0, leakage = 0;  // mA, V, V, V, mA
  std::uint8_t regenCount = 0, regenNumber = 0;
  bool autoRestart = false, leakWork = false;
  bool poll = false, reversed = false, feedOff = false, ringing = false, eeprom = false, leak = false,
       lineBreak = false, over600 = false;
  bool pcControl = false, telecontrolAllowed = false, tuning = false, work = false;
  bool feeding() const { return work && !feedOff; }
  bool telecontrol() const { return feeding() && reversed; }
};
std::optional<FeedIdent> decodeZg72Ident(FeedSpan p);    // 6 bytes
std::optional<Zg72Status> decodeZg72Status(FeedSpan p);  // 13 bytes

// ---- ЗГ-77 (type 21, 0x2C08) and ЗГ-79 (type 34, 0x2C14); ЗГ-78 shares the [0, op] frame.
constexpr std::uint8_t kFeedOpIdent = 0x01, kFeedOpStatus = 0x14, kFeedOpTake = 0x10, kFeedOpRelease = 0x11,
                       kFeedOpOn = 0x12, kFeedOpOff = 0x13, kFeedOpSettings = 0x18;
FeedBytes feedFrame(std::uint8_t op);                     // 0x00 op
FeedBytes feedReleaseFrame(bool closing);                 // 0x00 0x11 (1 on closing) 0x00
FeedBytes feedSettingsFrame(std::uint8_t settingsByte);   // 0x00 0x18 byte 0x00
std::optional<FeedIdent> decodeFeedFrameIdent(FeedSpan p);  // 8 bytes, byte 0 = 0, byte 1 = 0x01

struct Zg77Status {
  float load = 0, feed = 0, positive = 0, negative = 0, leakage = 0;
  std::uint8_t limitCode = 0, mode = 0;
  bool autoRestart = false, leakWork = false;
  bool poll = false, feedOff = false, ringing = false, eeprom = false, leak = false, lineBreak = false,
       overVoltage = false, pcControl = false, tuning = false;
};
std::optional<Zg77Status> decodeZg77Status(FeedSpan p);  // 16 bytes, byte 0 = 0, byte 1 = 0x14

// ---- ЗГ-78 / ЗГ-80 (type 30, 0x2C10).
constexpr std::uint16_t kZg78Port = 0x2C10;
constexpr std::uint8_t kZg78OpTable = 0x60, kZg78OpRegulator = 0x71, kZg78OpRegulatorWrite = 0x72,
                       kZg78OpFast = 0x70, kZg78OpStep = 0x50, kZg78OpPoint = 0x40, kZg78OpSetPoints = 0x41;
constexpr std::size_t kZg78TableSize = 30, kZg78RegulatorSize = 24;

struct Zg78Record {
  float chartLoad = 0, chartFeed = 0, positive = 0, negative = 0, load = 0, leakage = 0, feed = 0, pwm = 0,
        maxFeed = 0;
  std::uint32_t alarm = 0;
  std::uint16_t settings = 0, mode = 0;
  std::uint16_t adcPositive = 0, adcNegative = 0, adcLoad = 0;
  std::uint8_t ringing = 0, alarmClass = 0;
  std::uint8_t limitCode() const { return std::uint8_t((settings >> 8) & 7); }
  bool autoRestart() const { return settings & 0x1000; }
  bool leakWork() const { return settings & 0x2000; }
  std::uint8_t workPoint() const { return std::uint8_t(settings >> 14); }
  bool feedOff() const { return alarm & 0x10; }
};
struct Zg78Status {
  bool poll = false;
  std::uint8_t control = 0;
  Zg78Record record;
};
FeedBytes zg78StatusRequest();                             // 0x00 0x14 and four zero bytes
std::optional<Zg78Status> decodeZg78Status(FeedSpan p);    // 80 bytes, record at 4-79
// The fast status (78 bytes, record at 2-77) into `r`, the ADC codes kept; false for a short reply.
bool takeZg78Fast(FeedSpan p, Zg78Record& r);
struct Zg78Step {
  std::uint8_t state = 0;
  std::uint32_t warmUpMs = 0;
};
std::optional<Zg78Step> decodeZg78Step(FeedSpan p);        // 8 bytes
std::optional<std::array<std::uint8_t, kZg78TableSize>> decodeZg78Table(FeedSpan p);          // 32 bytes
std::optional<std::array<std::uint8_t, kZg78RegulatorSize>> decodeZg78Regulator(FeedSpan p);  // 26 bytes

// A typed decimal (a point or a comma, blanks around it, within the float's range); nothing for any other text.
std::optional<float> feedScanFloat(const std::string& text);

float loadF32Be(const std::uint8_t* p);
void storeF32Be(std::uint8_t* p, float v);

}  // namespace devices::feed

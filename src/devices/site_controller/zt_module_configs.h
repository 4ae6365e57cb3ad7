// The configurations of the four expansion module kinds: the analog-input module ЦТ-086 (type 22, five meter
// records of 46 bytes), the discrete input/output module ЦТ-087 (type 23, four output records of 50 bytes),
// the dry-contact module ЦТ-089 (type 25, eight input records of 108 bytes) and the serial-to-network module
// ЦТ-091 (type 26, one record of 8 bytes). Each has its write image (u16 status size, then the records) and
// its file (u16 checksum, u16 status size, the records), the same for the module file in the DevCfg folder
// and the operator's own files. Records are read and written field by field; texts stay Windows-1251.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace devices::zt {

using ModuleBytes = std::vector<std::uint8_t>;

// A fixed text field (name, label, message): the bytes up to the first zero, at most the field less one
// (a field without a zero is cut there), and back.
std::string fieldText(std::span<const std::uint8_t> field);
template <std::size_t N>
void setFieldText(std::array<std::uint8_t, N>& field, std::string_view cp1251) {
  field.fill(0);
  for (std::size_t i = 0; i < cp1251.size() && i + 1 < N; ++i) field[i] = std::uint8_t(cp1251[i]);
}

// ---- ЦТ-086 ------------------------------------------------------------------------------------------------

inline constexpr std::size_t kZt86Meters = 5, kZt86MeterSize = 46;
inline constexpr std::size_t kZt86Records = kZt86Meters * kZt86MeterSize;  // 230
inline constexpr std::size_t kZt86FileSize = 4 + kZt86Records;            // 234

struct Zt86Meter {
  std::array<std::uint8_t, 20> name{};
  std::uint8_t channel = 255;  // position 0..4 when on, 255 off
  float kf = 1, amin = 0, amax = 0, rmin = 0, rmax = 0, offset = 0;
  std::uint8_t switches = 15;  // bit 0 alarm lower, 1 alarm upper, 2 regulation lower, 3 regulation upper
  bool on() const { return channel != 255; }
  bool isCurrent() const { return channel == 0; }
  friend bool operator==(const Zt86Meter&, const Zt86Meter&) = default;
};

struct Zt86Config {
  std::array<Zt86Meter, kZt86Meters> meters{};
  static Zt86Config defaults();  // "I_30", "U_16 1".."U_16 4"
  std::uint16_t statusSize() const;  // 5 per meter on
  friend bool operator==(const Zt86Config&, const Zt86Config&) = default;
};

// ---- ЦТ-087 ------------------------------------------------------------------------------------------------

inline constexpr std::size_t kZt87Outputs = 4, kZt87OutputSize = 50;
inline constexpr std::size_t kZt87Records = kZt87Outputs * kZt87OutputSize;  // 200
inline constexpr std::size_t kZt87FileSize = 4 + kZt87Records;              // 204
inline constexpr std::array<std::uint8_t, kZt87Outputs> kZt87OutputCodes{0x1E, 0x78, 0xE1, 0x87};
inline constexpr std::uint8_t kZt87SourceBoard = 1, kZt87SourceOperator = 255;
inline constexpr std::uint8_t kZt87ParamDiscrete = 23, kZt87ParamTouchMemory = 31;
inline constexpr std::uint16_t kZt87NoConfirm = 1u << 9;

struct Zt87Output {
  std::uint8_t sourceDevice = kZt87SourceBoard;
  std::uint8_t sourceParam = 16;
  std::uint8_t logic12 = 0, logic34 = 0;
  float limitOn = 55.0f;  // the logic function with the discrete-input source
  float limitOff = 50.0f;
  std::uint16_t flags = 13;
  std::uint16_t journalPeriod = 10;
  std::uint8_t channel = 255;
  std::array<std::uint8_t, 20> name{};
  std::uint8_t code = 0x1E;
  std::uint8_t reserved = 0x33;
  std::uint8_t mode = 0x20;
  std::uint16_t delay = 0, pulses = 1, pulsePeriod = 200, groups = 1, repeatPeriod = 1000;
  bool on() const { return channel != 255; }
  // Switching from the operator's frame asks first unless bit 9 is set.
  bool needsConfirmation() const { return (flags & kZt87NoConfirm) == 0; }
  friend bool operator==(const Zt87Output&, const Zt87Output&) = default;
};

struct Zt87Config {
  std::array<Zt87Output, kZt87Outputs> outputs{};
  static Zt87Config defaults();  // "Выход_1".."Выход_4", each on at its position
  std::uint16_t statusSize() const;  // 5 per output on
  friend bool operator==(const Zt87Config&, const Zt87Config&) = default;
};

// The checks an output must pass before its tab is left, a file saved or the module written.
enum class Zt87Check { Ok, OnOffGap, OffOnGap, NoCondition, PulseTiming };
Zt87Check validateOutput(const Zt87Output& o);
std::string zt87CheckText(Zt87Check c);  // UTF-8 message of the refusal, empty for Ok

// ---- ЦТ-089 ------------------------------------------------------------------------------------------------

inline constexpr std::size_t kZt89Inputs = 8, kZt89InputSize = 108;
inline constexpr std::size_t kZt89Records = kZt89Inputs * kZt89InputSize;  // 864
inline constexpr std::size_t kZt89FileSize = 4 + kZt89Records;            // 868

struct Zt89Input {
  std::array<std::uint8_t, 20> name{};
  std::uint8_t channel = 255;
  std::uint8_t contact = 0;  // 0 normally open, 1 normally closed
  std::uint8_t reserved = 0;
  std::uint16_t delayOn = 200, delayOff = 200;
  std::array<std::uint8_t, 40> alarmText{}, clearText{};
  std::uint8_t flags = 15;  // bit 0 journal on trip, 1 alarm latching, 2 journal on return, 3 pre-alarm latching
  bool on() const { return channel != 255; }
  bool alarmLatching() const { return flags & 2; }
  bool preAlarmLatching() const { return flags & 8; }
  friend bool operator==(const Zt89Input&, const Zt89Input&) = default;
};

struct Zt89Config {
  std::array<Zt89Input, kZt89Inputs> inputs{};
  static Zt89Config defaults();  // ""Сухой" контакт №1".."№8"
  std::uint16_t statusSize() const;  // 3 per input on
  friend bool operator==(const Zt89Config&, const Zt89Config&) = default;
};

// A delay typed in seconds: 0..30 s gives 5 ms units (0..6000), truncated as the discrete parameter editor
// counts; anything else is refused.
std::optional<std::uint16_t> zt89DelayFromSeconds(double seconds);

// ---- ЦТ-091 ------------------------------------------------------------------------------------------------

inline constexpr std::size_t kZt91RecordSize = 8;
inline constexpr std::size_t kZt91FileSize = 4 + kZt91RecordSize;  // 12
inline constexpr std::array<std::uint32_t, 8> kZt91Bauds{2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};

struct Zt91Config {
  std::uint8_t port = 0;  // the COM number of its virtual port, 0 none
  std::uint32_t baud = 9600;
  std::uint8_t dataBits = 8;
  std::uint8_t parity = 0;    // 1 "есть", 0 "нет"
  std::uint8_t stopBits = 1;  // 1 "1", 3 "1,5", 2 "2"
  static Zt91Config defaults() { return {}; }
  bool valid() const;
  std::uint16_t statusSize() const { return 1; }
  friend bool operator==(const Zt91Config&, const Zt91Config&) = default;
};

// The port number of a port name: "COM5" 5, "COM123" 123; a name of another length or form gives 0. A
// number above 255 does not fit the record and is refused (nothing).
std::optional<std::uint8_t> zt91PortFromName(std::string_view name);

// ---- records, images and files ------------------------------------------------------------------------------

ModuleBytes encodeRecords(const Zt86Config& c);
ModuleBytes encodeRecords(const Zt87Config& c);
ModuleBytes encodeRecords(const Zt89Config& c);
ModuleBytes encodeRecords(const Zt91Config& c);
// From the records (the bytes after a file's header); false when they are short (the config stays).
bool decodeRecords(std::span<const std::uint8_t> b, Zt86Config& c);
bool decodeRecords(std::span<const std::uint8_t> b, Zt87Config& c);
bool decodeRecords(std::span<const std::uint8_t> b, Zt89Config& c);
bool decodeRecords(std::span<const std::uint8_t> b, Zt91Config& c);

// The image written into the module: u16 status size, then the records.
template <class C>
ModuleBytes writeImage(const C& c) {
  ModuleBytes out{std::uint8_t(c.statusSize()), std::uint8_t(c.statusSize() >> 8)};
  const ModuleBytes r = encodeRecords(c);
  out.insert(out.end(), r.begin(), r.end());
  return out;
}

// A module or operator file: u16 checksum, u16 status size, the records.
template <class C>
ModuleBytes encodeModuleConfigFile(std::uint16_t checksum, std::uint16_t statusSize, const C& c) {
  ModuleBytes out{std::uint8_t(checksum), std::uint8_t(checksum >> 8), std::uint8_t(statusSize),
                  std::uint8_t(statusSize >> 8)};
  const ModuleBytes r = encodeRecords(c);
  out.insert(out.end(), r.begin(), r.end());
  return out;
}

enum class ZtModuleFileError { None, Short, BadStatus, BadRecord };
template <class C>
struct ZtModuleConfigFile {
  std::uint16_t checksum = 0;
  std::uint16_t statusSize = 0;
  C config = C::defaults();
};
// Reads a file of the kind; short files, a status size the kind refuses (26 or more for ЦТ-086 and ЦТ-087,
// 25 or more for ЦТ-089) and an invalid ЦТ-091 record are refused.
ZtModuleFileError decodeModuleConfigFile(std::span<const std::uint8_t> file, ZtModuleConfigFile<Zt86Config>& out);
ZtModuleFileError decodeModuleConfigFile(std::span<const std::uint8_t> file, ZtModuleConfigFile<Zt87Config>& out);
ZtModuleFileError decodeModuleConfigFile(std::span<const std::uint8_t> file, ZtModuleConfigFile<Zt89Config>& out);
ZtModuleFileError decodeModuleConfigFile(std::span<const std::uint8_t> file, ZtModuleConfigFile<Zt91Config>& out);

// The message box texts (UTF-8) of opening a file.
inline constexpr const char* kZtBadConfigFile = "Ошибка при открытии конфигурации: неверный файл конфигурации";
inline constexpr const char* kZtConfigOpenError = "Ошибка при открытии конфигурации: ошибка открытия файла";

// The size a plan transfer reads for a module type (its file size; 0 for an unknown type).
std::size_t moduleReadSize(std::uint8_t type);

}  // namespace devices::zt

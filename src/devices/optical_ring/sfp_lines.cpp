// SFP module information lines.
#include "devices/optical_ring/sfp_lines.h"

#include <bit>
#include <cmath>
#include <cstdio>

#include "common/ByteReader.h"
#include "common/c_numbers.h"
#include "devices/optical_ring/ring_codec.h"

namespace devices::ring {

namespace {

// Turns an SFP reply into a port number, a panel height and the text lines to show. The module's
// description comes first; the measurements follow only if the diagnostics bit in byte 9 is set.
// With the external bit set as well, each raw reading is corrected by coefficients from the same
// reply before it is scaled to its unit.
template <class... A>
std::string sfpFormat(const char* f, A... a) {
  return common::formatC(f, a...);
}

struct SfpCalibration {
  double slope = 1, offset = 0;
};
// The slope is an unsigned 8.8 fixed-point number and the offset a signed 16-bit one: bytes 01 80
// FF FE give 1.5 and -2.
SfpCalibration sfpCalibrationAt(const std::uint8_t* p) {
  return {p[0] + p[1] / 256.0, double(std::int16_t(common::loadU16Be(p + 2)))};
}

std::string sfpPowerLine(const char* label, double milliwatts) {
  // The logarithm needs a value above zero. Written as a negation, the test also catches a NaN,
  // which the float coefficients of the RX power can produce.
  if (!(milliwatts > 0)) return std::string(label) + " - (0)";
  return std::string(label) + sfpFormat(" %.1f(%1.4f)", 10 * std::log10(milliwatts), milliwatts);
}

}  // namespace

std::optional<SfpInfo> decodeSfpInfo(std::span<const std::uint8_t> r) {
  // This is the only length test; the code below indexes as far as r[55].
  if (r.size() < kSfpReplyLen) return std::nullopt;
  if (r[2] != 1 && r[2] != 2) return std::nullopt;
  SfpInfo out;
  out.port = r[2];
  const std::uint8_t connector = r[3];
  // A zero connector byte still gives a result, with the port but no lines, and not nullopt.
  if (connector == 0) return out;
  const bool diagnostics = r[9] & 0x40, external = r[9] & 0x10;
  out.panelHeight = diagnostics ? 175 : 90;
  auto& L = out.lines;
  if (connector == 1) L.push_back("Connector - SC");
  else if (connector == 7) L.push_back("Connector - LC");
  else L.push_back(sfpFormat("Connector - %02x", unsigned(connector)));
  static const char* const kEncodings[] = {"Encoding - Unspecified", "Encoding - 8B10B", "Encoding - 4B5B",
                                           "Encoding - NRZ", "Encoding - Manchester"};
  // An encoding above 4 has no entry in the table and adds no line.
  if (r[4] <= 4) L.push_back(kEncodings[r[4]]);
  L.push_back(sfpFormat("BR - %d Mbits/s", r[5] * 100));
  L.push_back(sfpFormat("Length - %d km", int(r[6])));
  static const struct {
    std::size_t byte;
    std::uint8_t bit;
    const char* text;
  } kTransceivers[] = {
      {8, 0x01, "Transceiver codes - OC 3, multi-mode short reach"},
      {8, 0x02, "Transceiver codes - OC 3, single mode inter. reach"},
      {8, 0x04, "Transceiver codes - OC 3, single mode long reach"},
      {8, 0x10, "Transceiver codes - OC 12 multi-mode short reach"},
      {8, 0x20, "Transceiver codes - OC 12, single mode inter. reach"},
      {8, 0x40, "Transceiver codes - OC 12, single mode long reach"},
      {7, 0x01, "Transceiver codes - OC 48 short reach"},
      {7, 0x02, "Transceiver codes - OC 48, intermediate reach"},
      {7, 0x04, "Transceiver codes - OC 48, long reach"},
  };
  // The first match ends the search, so at most one line is added and the byte 8 codes come before
  // those of byte 7.
  for (const auto& t : kTransceivers)
    if (r[t.byte] & t.bit) {
      L.push_back(t.text);
      break;
    }
  if (!diagnostics) return out;
  L.push_back(" ");
  // `at` is the offset of a four-byte slope and offset pair. The correction works on raw counts,
  // so callers multiply by the unit factor afterwards.
  auto calibrated = [&](double value, std::size_t at) {
    if (!external) return value;
    const SfpCalibration c = sfpCalibrationAt(&r[at]);
    return value * c.slope + c.offset;
  };
  // The high byte is signed and the low byte adds 256ths: FF 80 is -1 + 0.5 = -0.5 degrees.
  const int whole = std::int8_t(r[10]);
  const double t = calibrated(whole + r[11] / 256.0, 48);
  const char* sign = whole > 0 ? " +" : whole == 0 ? "  " : " ";
  L.push_back(sfpFormat("Температура, 'C:   %s%.2f", sign, t));
  L.push_back(sfpFormat("Напряжение, В:        %1.2f", calibrated(common::loadU16Be(&r[12]), 52) * 0.0001));
  L.push_back(sfpFormat("Ток смещения TX, мА:  %.0f", calibrated(common::loadU16Be(&r[14]), 40) * 0.002));
  const std::uint16_t tx = common::loadU16Be(&r[16]);
  const char* kTx = "Оптическая мощность TX, дБм(мВт):";
  // Zero is tested on the raw count, before an offset could turn it into a reading.
  L.push_back(tx == 0 ? std::string(kTx) + " - (0)" : sfpPowerLine(kTx, calibrated(tx, 44) * 0.0001));
  const std::uint16_t rx = common::loadU16Be(&r[18]);
  const char* kRx = "Оптическая мощность RX, дБм(мВт):";
  if (rx == 0) {
    L.push_back(std::string(kRx) + " - (0)");
  } else {
    double x = rx;
    if (external) {
      double c[5];
      // Five big-endian IEEE floats fill bytes 20 to 39, highest power first: c[0] belongs to the
      // fourth power of x and c[4] is the constant term.
      for (std::size_t i = 0; i < 5; ++i) c[i] = std::bit_cast<float>(common::loadU32Be(&r[20 + 4 * i]));
      x = (((c[0] * x + c[1]) * x + c[2]) * x + c[3]) * x + c[4];
    }
    L.push_back(sfpPowerLine(kRx, x * 0.0001));
  }
  return out;
}

}  // namespace devices::ring

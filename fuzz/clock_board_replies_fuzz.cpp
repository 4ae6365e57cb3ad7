// Fuzz target: the ЖХ-42 board's replies and the tuning dialog's entries. The input is taken as an
// identification, a state and an offset reply, and as the texts of both edits; an accepted frequency gives
// an offset within −64..63 whose request byte has odd parity and a complement summing to 0.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "devices/clock_board/jx42_codec.h"

using namespace devices::jx42;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const std::uint8_t> in(data, size);
  (void)jxParseIdent(in);
  if (const auto s = jxParseState(in)) {
    if (s->as > s->observation || s->us > s->observation || (s->errors & 0x80000000u)) std::abort();
    (void)jxBoardStateText(jxBoardState(s->boardState));
  }
  if (const auto o = jxParseOffsetReply(in)) {
    if (o->offset < kJxOffsetMin || o->offset > kJxOffsetMax) std::abort();
    (void)jxOffsetText(o->offset);
  }
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto f = jxParseE1Frequency(text);
  if (const auto* v = std::get_if<double>(&f)) {
    const JxTuning t = jxComputeFrequencyOffset(*v);
    if (t.offset < kJxOffsetMin || t.offset > kJxOffsetMax) std::abort();
    const auto r = jxOffsetRequest({}, t.offset);
    if (std::popcount(r[4]) % 2 != 1 || std::uint8_t(r[4] + r[5]) != 0) std::abort();
    (void)jxFrequencyText(t.e1);
    (void)jxG1Note(t.g1);
  } else if (std::get<JxEntryError>(f).caret < 0 || std::size_t(std::get<JxEntryError>(f).caret) > size) {
    std::abort();
  }
  const auto o = jxParseOffset(text);
  if (const auto* v = std::get_if<int>(&o)) {
    if (*v < kJxOffsetMin || *v > kJxOffsetMax) std::abort();
    (void)jxOffsetNote(*v);
  }
  if (size >= 8) {
    double d;
    __builtin_memcpy(&d, data, 8);
    if (d == d) {
      const JxTuning t = jxComputeFrequencyOffset(d);
      if (t.offset < kJxOffsetMin || t.offset > kJxOffsetMax) std::abort();
    }
  }
  return 0;
}

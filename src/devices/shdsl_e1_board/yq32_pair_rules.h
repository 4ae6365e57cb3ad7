// The rules of one ЯЧ-32 pair group (two SHDSL lines) as the pair window applies them, without the window:
// mode (LT/NT) of each line, its rate in 64 kbit/s channels (3 to 88 with compatibility with the ЯЧ-29, else
// 3 to 127), its TC-PAM line code, the group's four internal E1 streams and Ethernet it carries, how a stream
// carried by both lines is split, blocking, independent pairs and independent rates; and the two 27-byte pair
// records built from it. The state mirrors the window's controls: the window binds each control to a field,
// calls the handler of a click and redraws from the fields.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace devices::yq32 {

// Bits of a pair record's flags word (record offset 1).
inline constexpr std::uint16_t kPairLt = 0x0001;
inline constexpr std::uint16_t kPairPamMask = 0x001E;      // bits 1..4: TC-PAM 16, 32, 64, 128
inline constexpr std::uint16_t kPairCompatOff = 0x0020;
inline constexpr std::uint16_t kPairBlocked = 0x0080;
inline constexpr std::uint16_t kPairIndependent = 0x0100;
inline constexpr std::uint16_t kPairUnlinkedRate = 0x0200;
inline constexpr std::uint16_t kSourceEth = 0x0010;

// One 27-byte pair record, field by field (little-endian in the image).
struct PairRecord {
  std::uint8_t channels = 0;
  std::uint16_t flags = 0;
  std::uint16_t sources = 0;
  std::array<std::uint8_t, 4> e1Channels{};
  std::array<std::uint32_t, 4> masks{};
  std::uint8_t ethChannels = 0;
  std::uint8_t extra = 0;  // byte 26 (record 0: bit 1 = external Ethernet port locked)

  static PairRecord read(const std::uint8_t* p);
  void write(std::uint8_t* p) const;
};

// The group of record r: the tag (7, 5, 3, 1) of its first line; the first E1 section of a group.
constexpr int groupTagOf(int record) { return record | 1; }
constexpr int firstSectionOfTag(int tag) { return (7 - tag) * 2; }
// The board pair number of record r (record 7 is pair 1).
constexpr int pairNumberOf(int record) { return 8 - record; }

class Yq32PairRules {
 public:
  struct Line {
    bool lt = false;
    int speed = 3;                                // the rate scroll bar's position
    bool asLt = false, asLtEnabled = true;        // "определяется LT"
    std::array<bool, 4> e1{}, e1Enabled{true, true, true, true};
    bool eth = false;
    bool block = false, blockEnabled = true, blockVisible = true;
    std::array<bool, 4> pam{}, pamEnabled{true, true, true, true}, pamVisible{};
    std::array<int, 4> count{};                   // channels of E1 streams 1..4 on this line
    // Drawn by the refresh:
    bool speedPanel = false, asLtPanel = false, pamPanel = false, sourcesVisible = false, diagram = false;
    int ethChannels = 0;
  };

  // FormShow: the group tag, the two records (record tag, then tag − 1) and the channel counts of the
  // group's four E1 sections.
  void load(int tag, const PairRecord& a, const PairRecord& b, const std::array<int, 4>& streamSizes);

  // Handlers (line 0 = line 1 of the window, 1 = line 2).
  void clickLt(int line);       // the LT radio button of the line was chosen
  void clickNt(int line);       // the NT radio button of the line was chosen
  void setSpeed(int line, int position);
  void setUnlink(bool checked);
  void setAsLt(int line, bool checked);
  void setCompatibility(bool on);
  void setIndependent(bool checked);
  void clickPam(int line, int code, bool checked);  // code 0..3 = TC-PAM 16, 32, 64, 128
  void clickSource(int line, int stream, bool checked);  // stream 0..3
  void setEth(int line, bool checked);
  void setBlock(int line, bool checked);
  void plus(int line, int stream);

  // "Ok": the two records (the timeslot masks and byte 26 zero).
  std::array<PairRecord, 2> build() const;

  const Line& line(int i) const { return m_line[std::size_t(i)]; }
  int tag() const { return m_tag; }
  int maximum() const { return m_compat ? 88 : 127; }
  bool compatibility() const { return m_compat; }
  bool independent() const { return m_indep; }
  bool independentVisible() const { return m_indepVisible; }
  bool independentEnabled() const { return m_indepEnabled; }
  bool independentIsYash62() const { return m_indepYash62; }  // caption "Поддержка блока ЯШ-62"
  bool unlink() const { return m_unlink; }
  bool unlinkVisible() const { return m_line[0].speedPanel || m_line[1].speedPanel; }
  bool pamLabelVisible() const { return m_line[0].pamPanel || m_line[1].pamPanel; }
  int streamSize(int k) const { return m_size[std::size_t(k)]; }
  // The pair number of each line and the first E1 stream number (1-based) of the group.
  int pairNumber(int line) const { return line == 0 ? 8 - m_tag : 9 - m_tag; }
  int firstStream() const { return firstSectionOfTag(m_tag) + 1; }
  // A "+" button of stream k: both lines show and carry it.
  bool plusVisible(int stream) const;

 private:
  Line& L(int i) { return m_line[std::size_t(i)]; }
  void refresh();
  void lineCodes(int line);
  void toggle(int x, int k);
  void uncheckSource(int line, int k);
  void applyCompatibility();
  void applyIndependent();

  std::array<Line, 2> m_line{};
  std::array<int, 4> m_size{1, 1, 1, 1};
  int m_tag = 7;
  bool m_compat = true, m_indep = false, m_unlink = false;
  bool m_indepVisible = true, m_indepEnabled = true, m_indepYash62 = false;
  bool m_filling = false;
};

}  // namespace devices::yq32

// The two-pair modems, both regenerators, the configuration image with its file, and the register
// transfer of a device, against an exchange whose sends are recorded.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "common/file_util.h"
#include "devices/line_kit/kit_config_form.h"
#include "devices/line_kit/kit_exchange.h"
#include "devices/line_kit/kit_image.h"
#include "devices/line_kit/kit_test_frames.h"

using namespace devices::kit;

namespace {

using KcBytes = std::vector<std::uint8_t>;
const common::Addr4 kKcBoard{10, 20, 2, 7};
constexpr std::uint32_t kKcNode = 0x0A140208;

struct KcRig {
  struct Sent {
    std::uint16_t port;
    KcBytes data;
  };
  std::vector<Sent> sent;
  KitExchange ex{[this](const common::Addr4&, std::uint16_t p, std::span<const std::uint8_t> d) {
    sent.push_back({p, KcBytes(d.begin(), d.end())});
    return std::uint32_t(d.size());
  }};
  std::string dumpPath;
  KcRig() {
    ex.setup(kKcBoard, {});
    ex.setAccepting(true);
  }
  void kit(std::uint8_t pos, bool lineB, KcBytes body) {
    const KcBytes e = kittest::boardAnswer(pos, lineB, body);
    ex.rxPut(kKitPort, kKcBoard, e.size(), e.data());
    ex.DispatchAnswers();
  }
  void direct(const KcBytes& d) {
    const common::Addr4 a{std::uint8_t(kKcNode >> 24), std::uint8_t(kKcNode >> 16), std::uint8_t(kKcNode >> 8),
                          std::uint8_t(kKcNode)};
    ex.rxPut(kDirectPort, a, d.size(), d.data());
    ex.DispatchAnswers();
  }
  // A record built with its address byte in place (byte 0 is replaced by the position).
  void kitRecord(std::uint8_t pos, bool lineB, const KcBytes& record) {
    kit(pos, lineB, KcBytes(record.begin() + 1, record.end()));
  }
  TDevice* modem(std::uint8_t pos, std::uint8_t type, std::uint8_t status = 0x80) {
    kit(pos, false,
        {0x81, type, 3, status, std::uint8_t(kKcNode >> 24), std::uint8_t(kKcNode >> 16),
         std::uint8_t(kKcNode >> 8), std::uint8_t(kKcNode)});
    KitChain::Find f;
    return ex.chain()->FindByChainAddress(pos, f);
  }
  TDevice* regenerator(std::uint8_t pos, bool lineB, std::uint8_t type, std::uint8_t status = 0) {
    kit(pos, lineB, {0x81, type, 3, status});
    KitChain::Find f;
    return ex.chain()->FindByChainAddress(std::uint8_t(pos | (lineB ? 0x80 : 0)), f);
  }
  // Kit payloads sent since the last call ([address][command]..., check byte stripped).
  std::vector<KcBytes> kitSent() {
    std::vector<KcBytes> out;
    for (auto& s : sent)
      if (s.port == kKitPort) out.emplace_back(s.data.begin(), s.data.end() - 1);
    sent.clear();
    return out;
  }
  std::vector<KcBytes> directSent() {
    std::vector<KcBytes> out;
    for (auto& s : sent)
      if (s.port == kDirectPort) out.push_back(s.data);
    sent.clear();
    return out;
  }
};

std::string kcText(const TDevice& d, const std::string& name) {
  auto it = d.view.info.find(name);
  return it != d.view.info.end() && it->second.text ? *it->second.text : std::string("<unset>");
}
std::optional<bool> kcEnabled(const TDevice& d, const std::string& name) {
  auto it = d.view.info.find(name);
  return it == d.view.info.end() ? std::nullopt : it->second.enabled;
}

KcBytes kcStatus(std::uint8_t code, std::size_t length, std::uint8_t byte7 = 0) {
  KcBytes b(length, 0);
  b[1] = code;
  b[2] = 0x40;  // data mode
  b[3] = 32;
  b[7] = byte7;
  return b;
}

KcBytes kcE1(std::uint8_t code, std::uint8_t lineCode, std::uint8_t crc, std::uint32_t bbe) {
  KcBytes b(32, 0);
  b[1] = code;
  b[2] = lineCode;
  b[3] = crc;
  for (int i = 0; i < 4; ++i) {
    b[20 + std::size_t(i)] = std::uint8_t(bbe >> (8 * i));
    b[24 + std::size_t(i)] = std::uint8_t(1000u >> (8 * i));  // available seconds
  }
  return b;
}

}  // namespace

TEST(KitTwoPairModems, RequestOrdersByKindLockAndLine) {
  struct Case {
    const char* name;
    std::uint8_t type;
    std::uint32_t flags;
    int side;
    bool result;
    std::vector<KcBytes> sent;
  } cases[] = {
      {"two-pair Ethernet, line A", 56, 0, 1, true, {{2, 5}, {2, 7}, {2, 4}}},
      {"two-pair Ethernet, line B turn", 56, 0, 2, false, {}},
      {"line A silent, A turn", 56, kStLineASilent, 1, false, {}},
      {"line A silent, B turn", 56, kStLineASilent, 2, true, {{0x82, 5}, {0x82, 7}, {0x82, 4}}},
      {"line B locked", 56, kStLineBLocked, 1, true, {{2, 7}, {2, 4}}},
      {"E1 + Ethernet", 54, 0, 1, true, {{2, 6}, {2, 5}, {2, 7}, {2, 4}}},
      {"E1 only, line A silent, A turn", 55, kStLineASilent, 1, false, {}},
      {"E1 only, line A silent, B turn", 55, kStLineASilent, 2, true, {{0x82, 6}, {0x82, 5}, {0x82, 4}}},
      {"two E1", 63, 0, 1, true, {{2, 7}, {2, 6}, {2, 5}, {2, 4}}},
      {"two E1, E1 locked", 63, kStE1Locked, 1, true, {{2, 5}, {2, 4}}},
  };
  for (auto& c : cases) {
    KcRig rig;
    rig.modem(0, 0x36);
    rig.modem(1, 0x35);
    TDevice* d = rig.modem(2, c.type, 0x80 | std::uint8_t(c.flags & 7));
    ASSERT_NE(d, nullptr) << c.name;
    d->StateFlags = (d->StateFlags & ~std::uint32_t(kStLineASilent | kStLineBSilent)) | c.flags;
    rig.kitSent();
    const std::uint32_t before = d->RequestsSent;
    EXPECT_EQ(d->RequestDetails(c.side), c.result) << c.name;
    EXPECT_EQ(rig.kitSent(), c.sent) << c.name;
    EXPECT_EQ(d->RequestsSent - before, c.sent.size()) << c.name;
  }
}

TEST(KitTwoPairModems, PairBAndSecondE1Answers) {
  KcRig rig;
  TDevice* head = rig.modem(0, 63);  // two E1 ports
  TDevice* e1 = rig.modem(1, 54);    // one E1 port and Ethernet
  ASSERT_TRUE(head && e1);
  EXPECT_STREQ(head->className(), "TGEZ5_2E1");
  EXPECT_STREQ(e1->className(), "TGEZ5_E1");
  head->InfoOpen = e1->InfoOpen = true;

  rig.kitRecord(0, false, kcStatus(0x85, 76, 0x40));
  EXPECT_EQ(kcText(*head, "lbB_Status"), "DATA ");
  EXPECT_EQ(kcText(*head, "lbLoop"), "Вкл.");
  EXPECT_EQ(kcText(*head, "lbA_Status"), "<unset>");
  const KcBytes tooLong = kcStatus(0x85, 77);
  head->ParseAnswer(tooLong.data(), tooLong.size());
  EXPECT_EQ(head->BadAnswers, 1u);

  // The second E1 port answers 0x87; the one-E1 modem takes 0x87 as its Ethernet link.
  rig.kitRecord(0, false, kcE1(0x87, 0xF0, 0x80, 40));
  EXPECT_EQ(kcText(*head, "lb2E1_Code"), "HDB3");
  EXPECT_EQ(kcText(*head, "lb2E1_CRC4"), "Вкл.");
  EXPECT_EQ(kcText(*head, "lb2E1_BBE"), std::string(8, ' ') + "40");
  EXPECT_EQ(kcText(*head, "lbE1_Code"), "<unset>");
  rig.kit(1, false, {0x87, 1});
  EXPECT_TRUE(e1->StateFlags & kStLinkUp);

  // CRC4 off: BBER empties and its caption greys, BBE keeps the count of the answer before.
  rig.kitRecord(0, false, kcE1(0x87, 0xE0, 0xC0, 99));
  EXPECT_EQ(kcText(*head, "lb2E1_Code"), "AMI");
  EXPECT_EQ(kcText(*head, "lb2E1_CRC4"), "Выкл.");
  EXPECT_EQ(kcText(*head, "lb2E1_BBER"), "");
  EXPECT_EQ(kcEnabled(*head, "lb2E1_BBERText"), false);
  EXPECT_EQ(kcText(*head, "lb2E1_BBE"), std::string(8, ' ') + "40");
  auto* two = static_cast<TGEZ5_2E1*>(head);
  EXPECT_EQ(two->E1Flags2, 0u);

  // The E1 flag word is kept with the info window closed (the exchange hands the answer over only while
  // it is open).
  e1->InfoOpen = false;
  KcBytes alarms = kcE1(0x86, 0xF0, 0x80, 0);
  alarms[5] = 0xF0;
  e1->ParseAnswer(alarms.data(), alarms.size());
  EXPECT_EQ(static_cast<TGEZ5_E1*>(e1)->E1Flags, kE1Hdb3 | kE1Crc4 | kE1Ra | kE1Lof | kE1Ais | kE1Los);

  // A single-pair modem has no pair B.
  TDevice* single = rig.modem(2, 0x35);
  single->InfoOpen = true;
  rig.kitRecord(2, false, kcStatus(0x85, 44));
  EXPECT_EQ(single->BadAnswers, 1u);
}

TEST(KitRegenerators, LineRegeneratorCaptionsRequestsAndAnswers) {
  KcRig rig;
  rig.modem(0, 0x36);
  TDevice* j = rig.regenerator(1, true, 57);
  ASSERT_NE(j, nullptr);
  EXPECT_STREQ(j->className(), "TJOL");
  EXPECT_EQ(j->view.caption, "  ЖОЛ №1");
  EXPECT_EQ(j->view.hint, "Регенератор ЖОЛ");

  // Linked into a second section: the bracket prefix, numbered from the section's modem.
  j->LinkNumber = 2;
  j->SectionStart = 0;
  j->InfoOpen = true;
  rig.kit(1, true, {0x81, 57, 4, 0x60});
  EXPECT_EQ(j->view.caption, "[2]  ЖОЛ №1");
  EXPECT_EQ(j->view.glyph, 3);
  EXPECT_EQ(j->view.infoCaption.value_or(""), std::string("[2]  ЖОЛ №1, линия B, версия 57.4 (Регенератор ЖОЛ)"));
  rig.kit(1, true, {0x81, 57, 4, 0x60, 0, 0, 0, 0});  // 9 bytes: bad
  EXPECT_EQ(j->BadAnswers, 1u);

  // The side is not looked at: both ports over the line it was found on.
  rig.kitSent();
  EXPECT_TRUE(j->RequestDetails(1));
  EXPECT_TRUE(j->RequestDetails(2));
  EXPECT_EQ(rig.kitSent(), (std::vector<KcBytes>{{0x81, 4}, {0x81, 5}, {0x81, 4}, {0x81, 5}}));

  // NT port answers carry the telecontrol bit into the caption; LT answers leave the caption.
  rig.kitRecord(1, true, kcStatus(0x84, 44, 0x20));
  EXPECT_EQ(j->view.infoCaption.value_or(""), std::string("[2]  ЖОЛ №1, линия B, версия 57.4 (Регенератор ЖОЛ) - ВКЛЮЧЕН РЕЖИМ ТЕЛЕКОНТРОЛЯ"));
  rig.kitRecord(1, true, kcStatus(0x85, 44, 0x00));
  EXPECT_EQ(kcText(*j, "lbB_Status"), "DATA ");
  EXPECT_NE(j->view.infoCaption->find("ТЕЛЕКОНТРОЛЯ"), std::string::npos);
  rig.kitRecord(1, true, kcStatus(0x84, 44, 0x00));
  EXPECT_EQ(j->view.infoCaption.value_or(""), std::string("[2]  ЖОЛ №1, линия B, версия 57.4 (Регенератор ЖОЛ)"));

  // Loop on by software keeps its request; by hardware ends it. Other values and codes are bad answers,
  // which still enable the button and zero the line's silent count.
  j->StateFlags |= kStLoopOnRequest;
  rig.kit(1, true, {0x82, 1});
  EXPECT_TRUE(j->StateFlags & kStLoopOnRequest);
  EXPECT_EQ(kcText(*j, "lbLoop"), "Вкл.");
  const std::uint32_t bad = j->BadAnswers;
  j->view.enabled = false;
  j->SilentPollsB = 5;
  rig.kit(1, true, {0x82, 3});
  rig.kitRecord(1, true, kcE1(0x86, 0, 0, 0));
  rig.kit(1, true, {0x8A, 0xFF});
  EXPECT_EQ(j->BadAnswers, bad + 3);
  EXPECT_TRUE(j->view.enabled);
  EXPECT_EQ(j->SilentPollsB, 0u);
  EXPECT_TRUE(j->StateFlags & kStLoopOnRequest);
}

TEST(KitRegenerators, SecondKindPortsFallBackAndCaption) {
  struct Case {
    std::uint32_t silent;
    int side;
    bool result;
    std::vector<KcBytes> sent;
  } cases[] = {
      {0, 1, true, {{1, 6}, {1, 7}}},
      {0, 2, true, {{0x81, 4}, {0x81, 5}}},
      {kStLineBSilent, 1, true, {{1, 6}, {1, 7}, {1, 4}, {1, 5}}},
      {kStLineBSilent, 2, false, {}},
      {kStLineASilent, 1, false, {}},
      {kStLineASilent, 2, true, {{0x81, 4}, {0x81, 5}, {0x81, 6}, {0x81, 7}}},
  };
  for (auto& c : cases) {
    KcRig rig;
    rig.modem(0, 0x36);
    TDevice* j = rig.regenerator(1, false, 58);
    ASSERT_NE(j, nullptr);
    EXPECT_STREQ(j->className(), "TJOL7");
    j->StateFlags = (j->StateFlags & ~std::uint32_t(kStLineASilent | kStLineBSilent)) | c.silent;
    rig.kitSent();
    EXPECT_EQ(j->RequestDetails(c.side), c.result);
    EXPECT_EQ(rig.kitSent(), c.sent) << c.silent << " side " << c.side;
  }

  KcRig rig;
  rig.modem(0, 0x36);
  TDevice* j = rig.regenerator(1, false, 58);
  j->InfoOpen = true;
  // The four ports into their panels; NT ports rebuild the caption.
  const std::pair<std::uint8_t, const char*> ports[] = {
      {0x84, "lbA2_Status"}, {0x85, "lbB2_Status"}, {0x86, "lbA_Status"}, {0x87, "lbB_Status"}};
  for (auto& [code, label] : ports) {
    rig.kitRecord(1, false, kcStatus(code, 44, code == 0x86 ? 0x20 : 0));
    EXPECT_EQ(kcText(*j, label), "DATA ") << int(code);
  }
  EXPECT_EQ(j->view.infoCaption.value_or(""), std::string("ЖОЛ-7 №1, версия 58.3 (Регенератор ЖОЛ-7) - ВКЛЮЧЕН РЕЖИМ ТЕЛЕКОНТРОЛЯ"));
  const KcBytes tooLong = kcStatus(0x86, 77);
  j->ParseAnswer(tooLong.data(), tooLong.size());
  EXPECT_EQ(j->BadAnswers, 1u);
  // With the window closed port answers are ignored, not counted.
  j->InfoOpen = false;
  rig.kitRecord(1, false, kcStatus(0x86, 44));
  EXPECT_EQ(j->BadAnswers, 1u);
}

// ---- configuration image

namespace {
KitImage kcFreeImage() {
  KitImage m{};
  ResetWorkImage(m, kitImageKind(7));
  return m;
}
}  // namespace

TEST(KitImageRules, ValidatingCommitClearsBrokenConnections) {
  struct Case {
    const char* name;
    std::uint8_t kind;
    std::vector<std::pair<std::size_t, std::uint8_t>> set;
    std::vector<std::pair<std::size_t, std::uint8_t>> expect;
  } cases[] = {
      {"second-E1 slot to line B, answered", 14, {{10, 133}, {69, 202}}, {{10, 133}, {69, 202}}},
      {"second-E1 slot to line A", 14, {{10, 70}, {134, 202}}, {{10, 63}, {134, 63}}},
      {"Ethernet slot to line A, answered", 7, {{0, 64}, {128, 192}}, {{0, 64}, {128, 192}}},
      {"Ethernet slot unanswered", 7, {{3, 64}, {128, 10}}, {{3, 63}, {128, 63}}},
      {"channel to channel", 7, {{130, 70}}, {{130, 63}}},
      {"channel to timeslot 5 whose entry is free", 7, {{128, 10}}, {{128, 63}, {202, 63}}},
      {"channel to timeslot 5, answered", 7, {{128, 10}, {202, 64}}, {{128, 10}, {202, 64}}},
      {"channel to unnumbered Ethernet", 7, {{128, 192}}, {{128, 192}}},
      {"unused entries", 7, {{100, 5}, {170, 5}}, {{100, 63}, {170, 63}}},
      {"odd timeslot entry", 7, {{203, 64}}, {{203, 63}}},
      {"timeslot entry to an unused code", 7, {{200, 110}}, {{200, 63}}},
      {"timeslot unanswered", 7, {{200, 65}, {129, 63}}, {{200, 63}, {129, 63}}},
  };
  for (auto& c : cases) {
    KitImage w = kcFreeImage(), config{};
    for (auto [i, v] : c.set) w[i] = v;
    KitRegisterMap done{};
    MarkRegisters(done, 0, kImageSize);
    w[384] = 0;  // line B not used: no shift
    CommitWorkImage(w, config, done, kitImageKind(c.kind), true);
    for (auto [i, v] : c.expect) EXPECT_EQ(int(w[i]), int(v)) << c.name << " entry " << i;
    EXPECT_TRUE(ImageValid(config)) << c.name;
    EXPECT_EQ(done, KitRegisterMap{}) << c.name;
    EXPECT_EQ(config[384] & 0x41, 0x01) << c.name;
  }
}

TEST(KitImageRules, ShiftCommitThenLoadIsTheIdentity) {
  for (std::uint8_t kind : {3, 7, 14}) {
    for (bool secondE1Used : {false, true}) {
      KitImage w = kcFreeImage();
      w[384] = 0xB7;  // line B used
      w[383] = secondE1Used ? 0x04 : 0x00;
      w[128] = 10;  // line A channel 0 to timeslot 5
      w[202] = 64;
      w[64 + 35] = kind == 14 ? 2 : 0;
      w[kind == 14 ? 2 : 0] = 128 + 35;
      KitImage config{};
      KitRegisterMap done{};
      MarkRegisters(done, 0, kImageSize);
      const KitImage before = w;
      CommitWorkImage(w, config, done, kitImageKind(kind), false);
      const bool shifted = kind == 7 || (kind == 14 && !secondE1Used);
      EXPECT_EQ(config[129] == 10, shifted) << int(kind);
      KitImage back = config;
      if (shifted) ShiftMapper(back, KitShift::Load);
      for (std::size_t i = 0; i < 256; ++i) ASSERT_EQ(back[i], before[i]) << int(kind) << " entry " << i;
    }
  }
  // A single-pair device drops "line B used" in its working copy and is not shifted.
  KitImage w = kcFreeImage(), config{};
  w[128] = 10;
  KitRegisterMap done{};
  MarkRegisters(done, 0, kImageSize);
  CommitWorkImage(w, config, done, kitImageKind(3), false);
  EXPECT_EQ(config[128], 10);
  EXPECT_EQ(w[384] & 0x02, 0);
}

TEST(KitImageRules, RateBitsPortModesEthernetSlotsAndBlocks) {
  for (int n = 3; n <= 36; ++n) {
    KitImage m = kcFreeImage();
    SetRateBits(m, n);
    EXPECT_EQ(RateChannels(m), n);
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(m[288 + i], m[298 + i]);
  }
  EXPECT_EQ(RateChannels(kcFreeImage()), 3);  // the LT template's rate

  struct PortCase {
    std::uint8_t kind, b383, b384;
    int mode;
  } ports[] = {{14, 0x04, 0, 0}, {14, 0x00, 0, 1}, {1, 0, 0, 2}, {2, 0, 0, 1}, {0x10, 0, 0, 2},
               {3, 0x80, 0x04, 0}, {3, 0x00, 0x04, 1}, {3, 0x80, 0x00, 2}, {3, 0x00, 0x00, 0}};
  for (auto& c : ports) {
    KitImage m{};
    m[383] = c.b383;
    m[384] = c.b384;
    EXPECT_EQ(PortMode(m, c.kind), c.mode) << int(c.kind);
  }

  KitImage m = kcFreeImage();
  m[383] = 0x80;
  m[128 + 1] = 192;
  m[128 + 4] = 192;
  m[128 + 30] = 192;  // beyond the channel count
  m[64 + 2] = 192;
  m[5] = 70;  // a stale slot
  EXPECT_EQ(NumberEthernetSlots(m, 20), 3);  // line B used (0xB7)
  EXPECT_EQ(m[129], 192);
  EXPECT_EQ(m[132], 193);
  EXPECT_EQ(m[66], 194);
  EXPECT_EQ(m[0], 65);
  EXPECT_EQ(m[1], 68);
  EXPECT_EQ(m[2], 130);
  EXPECT_EQ(m[5], 63);
  EXPECT_EQ(m[383], 0x83);
  m[384] &= ~0x02;
  EXPECT_EQ(NumberEthernetSlots(m, 20), 2);

  KitRegisterMap pending{};
  MarkRegisters(pending, 0, kImageRegisters);
  std::vector<int> counts;
  while (auto b = NextPendingBlock(pending)) {
    counts.push_back(b->count);
    ClearRegisters(pending, b->first, b->count);
  }
  EXPECT_EQ(counts, (std::vector<int>{64, 64, 64, 64, 64, 64, 2}));
  pending = {};
  MarkRegisters(pending, 10, 70);
  auto b = NextPendingBlock(pending);
  EXPECT_EQ(b->first, 10);
  EXPECT_EQ(b->count, 64);
  ClearRegisters(pending, 10, 64);
  EXPECT_EQ(NextPendingBlock(pending)->count, 6);
  EXPECT_EQ(DirectWriteRequest(*b, kcFreeImage()).size(), kWriteDatagram);
}

// A file the editor saved opens to the same working copy and saves the same bytes again, for every kind: the
// mapper is shifted back on opening exactly when the save shifts it (one pair: never; a second E1 port with
// register 383 bit 2 set: never).
TEST(KitGezFile, OpenedFileSavesAsItWas) {
  const auto dir = std::filesystem::temp_directory_path() / ("kit_gez_open_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "cfg.gez").string();
  for (std::uint8_t kind : {3, 7, 14}) {
    for (bool secondE1Used : {false, true}) {
      SCOPED_TRACE(testing::Message() << int(kind) << " " << secondE1Used);
      const KitImageKind k = kitImageKind(kind);
      KitImage w = kcFreeImage(), config{};
      w[384] = 0xB7;  // line B used
      w[383] = secondE1Used ? 0x04 : 0x00;
      w[128] = 10;
      w[202] = 64;
      w[64 + 35] = kind == 14 ? 2 : 0;
      w[kind == 14 ? 2 : 0] = 128 + 35;
      // The editor's copy after a validating commit, saved: opening the file shows it again.
      KitImage shown = w, scratch{};
      KitRegisterMap done{};
      MarkRegisters(done, 0, kImageSize);
      CommitWorkImage(shown, scratch, done, k, true);
      w = shown;
      ASSERT_EQ(SaveConfigFile(path, w, config, done, k), GezResult::Ok);
      std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
      KitImage file{}, work{}, image{};
      ASSERT_EQ(LoadGezFile(path, file), GezResult::Ok);
      ASSERT_TRUE(LoadConfigImage(file, work, image, done, k));
      for (std::size_t i = 0; i < 256; ++i) EXPECT_EQ(work[i], shown[i]) << "entry " << i;
      ASSERT_EQ(SaveConfigFile(path, work, image, done, k), GezResult::Ok);
      std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
      KitImage again{};
      ASSERT_EQ(LoadGezFile(path, again), GezResult::Ok);
      EXPECT_EQ(again, file);
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(KitGezFile, RoundTripShortFileBadCheckAndWritableMode) {
  const auto dir = std::filesystem::temp_directory_path() / ("kit_gez_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "cfg.gez").string();
  KitImage m = kcFreeImage();
  m[385] = ImageCheckByte(m);
  ASSERT_EQ(SaveGezFile(path, m), GezResult::Ok);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);  // writable by its owner, so a later write to the name works
  {
    std::FILE* again = std::fopen(path.c_str(), "r+b");
    EXPECT_NE(again, nullptr);
    if (again) std::fclose(again);
  }
  m[130] = 10;
  m[385] = ImageCheckByte(m);
  ::chmod(path.c_str(), 0444);  // a read-only file an older save left
  ASSERT_EQ(SaveGezFile(path, m), GezResult::Ok);
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  KitImage back{};
  ASSERT_EQ(LoadGezFile(path, back), GezResult::Ok);
  EXPECT_EQ(back, m);
  EXPECT_TRUE(ImageValid(back));
  EXPECT_EQ(std::filesystem::file_size(path), kImageSize);

  const std::string shortPath = (dir / "short.gez").string();
  { std::ofstream(shortPath, std::ios::binary).write(reinterpret_cast<const char*>(m.data()), 415); }
  EXPECT_EQ(LoadGezFile(shortPath, back), GezResult::ShortRead);
  EXPECT_EQ(back, m);  // untouched
  EXPECT_EQ(LoadGezFile((dir / "none.gez").string(), back), GezResult::CannotOpen);
  m[3] ^= 1;
  EXPECT_FALSE(ImageValid(m));
  {
    // A damaged file is refused before it reaches the device's copies.
    KitImage work = kcFreeImage(), config = kcFreeImage();
    work[130] = 12;
    config[385] = ImageCheckByte(config);
    KitRegisterMap done{};
    MarkRegisters(done, 130, 1);
    const KitImage workBefore = work, configBefore = config;
    const KitRegisterMap doneBefore = done;
    EXPECT_FALSE(LoadConfigImage(m, work, config, done, kitImageKind(7)));
    EXPECT_EQ(work, workBefore);
    EXPECT_EQ(config, configBefore);
    EXPECT_EQ(done, doneBefore);
    m[3] ^= 1;  // the sound file is taken
    EXPECT_TRUE(LoadConfigImage(m, work, config, done, kitImageKind(7)));
    EXPECT_TRUE(ImageValid(config));
    EXPECT_NE(work, workBefore);
    m[3] ^= 1;
  }
  // A folder that does not exist cannot take the file, and nothing is left behind.
  EXPECT_EQ(SaveGezFile((dir / "no" / "x.gez").string(), m), GezResult::CannotCreate);
  std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  std::filesystem::remove_all(dir);
}

// ---- register transfer

namespace {
struct KcConfigUi : KitConfigUi {
  std::vector<std::string> boxes, statuses;
  int steps = 0, restarts = 0, done = 0;
  std::vector<int> dips, failed;
  void box(Box, const std::string& t) override { boxes.push_back(t); }
  void status(const std::string& t) override { statuses.push_back(t); }
  void progressStep() override { ++steps; }
  void progressReset() override {}
  void transferDone(bool) override { ++done; }
  void transferFailed(bool write) override { failed.push_back(write); }
  void restartAction() override { ++restarts; }
  void dipConfig(std::uint8_t d) override { dips.push_back(d); }
};

// The modem's side: answers every outstanding 0x2702 request from its own registers.
struct KcModemRegisters {
  KitImage regs{};
  int answered = 0;
  bool serve(KcRig& rig, bool corruptVerify = false) {
    auto sent = rig.directSent();
    if (sent.empty()) return false;
    for (auto& q : sent) {
      const std::size_t first = std::size_t(q[1] | (q[2] << 8)), n = q[3];
      KcBytes a{std::uint8_t(q[0] | 0x80), q[1], q[2], q[3]};
      if (q[0] == 1) {
        for (std::size_t i = 0; i < n && first + i < kImageSize; ++i) a.push_back(regs[first + i]);
        if (corruptVerify && first == 128) a[4 + 2] ^= 1;
      } else {
        for (std::size_t i = 0; i < n && first + i < kImageSize; ++i) regs[first + i] = q[4 + i];
      }
      ++answered;
      rig.direct(a);
    }
    return true;
  }
};
}  // namespace

TEST(KitConfigTransfer, ReadWriteVerifyAndRestart) {
  KcRig rig;
  TDevice* d = rig.modem(0, 0x36);
  ASSERT_NE(d, nullptr);
  const auto dir = std::filesystem::temp_directory_path() / ("kit_xfer_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  rig.ex.mapperDump = (dir / "mapper.dmp").string();
  KcConfigUi ui;
  d->ConfigDialog = &ui;
  KcModemRegisters modem;
  ResetWorkImage(modem.regs, kitImageKind(7));
  modem.regs[129] = 10;  // the device numbers line A channel 0 at 129
  modem.regs[202] = 65;
  modem.regs[385] = ImageCheckByte(modem.regs);

  // Answers outside a transfer are ignored and not counted.
  rig.direct({0x81, 0, 0, 1, 5});
  rig.kit(0, false, {0x8A, 0x95});
  EXPECT_EQ(d->BadAnswers, 0u);
  EXPECT_TRUE(ui.dips.empty());

  rig.sent.clear();
  ASSERT_TRUE(d->StartConfigRead());
  while (modem.serve(rig)) {
  }
  EXPECT_EQ(modem.answered, 7);
  EXPECT_FALSE(d->StateFlags & (kStConfigRead | kStConfigWrite));
  EXPECT_EQ(ui.steps, int(kImageRegisters));
  EXPECT_EQ(ui.boxes, (std::vector<std::string>{"Чтение конфигурации завершено"}));
  EXPECT_EQ(d->WorkImage[128], 10);  // the editor's numbering
  EXPECT_EQ(d->ConfigImage[129], 10);
  const auto dump = common::readWholeFile(rig.ex.mapperDump);
  ASSERT_TRUE(dump);
  EXPECT_EQ(dump->size(), 256u);
  EXPECT_EQ((*dump)[129], 10);

  // Change a timeslot and write: acknowledged, read back, verified, then the restart action.
  d->WorkImage[130] = 12;
  d->WorkImage[204] = 66;
  ui.boxes.clear();
  ASSERT_TRUE(d->StartConfigWrite());
  while (modem.serve(rig)) {
  }
  EXPECT_EQ(modem.regs[131], 12);
  EXPECT_TRUE(ImageValid(modem.regs));
  EXPECT_EQ(modem.regs, d->ConfigImage);
  EXPECT_EQ(ui.restarts, 1);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_NE(ui.boxes[0].find("после рестарта модема"), std::string::npos);
  EXPECT_FALSE(d->StateFlags & (kStConfigRead | kStConfigWrite));

  // A difference in the read-back ends the write with the error.
  ui.boxes.clear();
  ASSERT_TRUE(d->StartConfigWrite());
  modem.serve(rig);  // write acknowledgements up to the read-back's first request
  while (modem.serve(rig, true)) {
  }
  EXPECT_EQ(ui.boxes, (std::vector<std::string>{"При записи конфигурации произошла ошибка.\n\nПовторите запись!"}));
  EXPECT_EQ(ui.statuses.back(), "Повторите запись!");
  EXPECT_FALSE(d->StateFlags & (kStConfigRead | kStConfigWrite));
  EXPECT_EQ(ui.restarts, 1);
  d->ConfigDialog = nullptr;
  std::filesystem::remove_all(dir);
}

// A device that stops answering during a read or a write: the request goes six times in all, then the
// transfer ends with the editor told, and nothing more is sent for it.
TEST(KitConfigTransfer, SilentDeviceEndsTheTransferAfterItsRepeats) {
  const auto dir = std::filesystem::temp_directory_path() / ("kit_silent_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const bool write : {false, true}) {
    KcRig rig;
    rig.ex.mapperDump = (dir / "mapper.dmp").string();
    TDevice* d = rig.modem(0, 0x35);
    KcConfigUi ui;
    d->ConfigDialog = &ui;
    rig.sent.clear();
    ASSERT_TRUE(write ? d->StartConfigWrite() : d->StartConfigRead()) << write;
    std::size_t sends = rig.directSent().size();
    for (int turn = 0; turn < 60 && (d->StateFlags & (kStConfigRead | kStConfigWrite)); ++turn) {
      EXPECT_TRUE(d->RequestDetails(1));
      sends += rig.directSent().size();
    }
    EXPECT_EQ(sends, 6u) << write;
    EXPECT_FALSE(d->StateFlags & (kStConfigRead | kStConfigWrite)) << write;
    EXPECT_EQ(CountMarked(d->PendingMap), 0) << write;
    EXPECT_EQ(ui.failed, std::vector<int>{write}) << write;
    ASSERT_EQ(ui.boxes.size(), 1u) << write;
    EXPECT_NE(ui.boxes[0].find(write ? "Повторите запись!" : "Повторите чтение!"), std::string::npos) << write;
    EXPECT_EQ(ui.statuses.back(), write ? "Повторите запись!" : "Повторите чтение!");
    EXPECT_FALSE(d->RequestDetails(2));
    EXPECT_TRUE(rig.directSent().empty());
    d->ConfigDialog = nullptr;
  }
  // An answer in between starts the count again: three repeats, an answer, then five more are allowed.
  KcRig rig;
  TDevice* d = rig.modem(0, 0x35);
  ASSERT_TRUE(d->StartConfigRead());
  for (int turn = 0; turn < 9; ++turn) d->RequestDetails(1);
  rig.direct({0x81, 0, 0, 64, 7, 8, 9});
  rig.sent.clear();
  for (int turn = 0; turn < 15; ++turn) d->RequestDetails(1);
  EXPECT_EQ(rig.directSent().size(), 5u);
  EXPECT_TRUE(d->StateFlags & kStConfigRead);
  std::filesystem::remove_all(dir);
}

TEST(KitConfigTransfer, SilenceRepeatsEveryThirdTurnAndStrayAnswers) {
  KcRig rig;
  TDevice* d = rig.modem(0, 0x35);
  rig.sent.clear();
  ASSERT_TRUE(d->StartConfigRead());
  EXPECT_EQ(rig.directSent(), (std::vector<KcBytes>{{1, 0, 0, 64}}));
  for (int round = 0; round < 3; ++round) {
    EXPECT_TRUE(d->RequestDetails(1));
    EXPECT_TRUE(d->RequestDetails(1));
    EXPECT_TRUE(rig.directSent().empty());
    EXPECT_TRUE(rig.kitSent().empty());
    EXPECT_TRUE(d->RequestDetails(1));
    EXPECT_EQ(rig.directSent(), (std::vector<KcBytes>{{1, 0, 0, 64}}));
  }
  // An answer for another register marks nothing and asks again at once.
  rig.direct({0x81, 64, 0, 2, 1, 2});
  EXPECT_EQ(rig.directSent(), (std::vector<KcBytes>{{1, 0, 0, 64}}));
  EXPECT_EQ(CountMarked(d->DoneMap), 0);
  // A count beyond the values carried is cut.
  rig.direct({0x81, 0, 0, 64, 7, 8, 9});
  EXPECT_EQ(CountMarked(d->DoneMap), 3);
  EXPECT_EQ(d->WorkImage[2], 9);
  EXPECT_EQ(rig.directSent(), (std::vector<KcBytes>{{1, 3, 0, 64}}));
  d->AbortTransfer();
  EXPECT_FALSE(d->RequestDetails(2));
  EXPECT_TRUE(rig.directSent().empty());

  // The regenerator of the second kind: register 384 over the kit channel, repeated while its ports go on.
  TDevice* j = rig.regenerator(1, false, 58);
  j->StateFlags &= ~std::uint32_t(kStLineBSilent);
  rig.sent.clear();
  ASSERT_TRUE(j->StartConfigRead());
  EXPECT_EQ(rig.kitSent(), (std::vector<KcBytes>{{1, 0x0B, 0x80, 0x01}}));
  j->RequestDetails(1);
  j->RequestDetails(1);
  EXPECT_EQ(rig.kitSent(), (std::vector<KcBytes>{{1, 6}, {1, 7}, {1, 6}, {1, 7}}));
  j->RequestDetails(1);
  EXPECT_EQ(rig.kitSent(), (std::vector<KcBytes>{{1, 0x0B, 0x80, 0x01}, {1, 6}, {1, 7}}));
  rig.kit(1, false, {0x8B, 0x80, 0x01, 0x01});
  EXPECT_EQ(j->WorkImage[384], 0x01);
  EXPECT_FALSE(j->StateFlags & kStConfigRead);
  // Writing it: one register, acknowledged with its value.
  j->WorkImage[384] = 0;
  rig.sent.clear();
  ASSERT_TRUE(j->StartConfigWrite());
  EXPECT_EQ(rig.kitSent(), (std::vector<KcBytes>{{1, 0x0C, 0x80, 0x01, 0x00}}));
  rig.kit(1, false, {0x8C, 0x80, 0x01, 0x00});
  EXPECT_EQ(CountMarked(j->PendingMap), 0);
}

// ---- the editor's rules on the working copy

TEST(KitEditorRules, ChannelChoiceKeepsBothEndsConsistent) {
  const KitImageKind k = kitImageKind(7);
  KitImage w = kcFreeImage();
  // Line A channel 2 on timeslot 1, timeslot 5 serving line B channel 7.
  w[130] = 2;
  w[194] = 66;
  w[202] = 135;
  w[71] = 10;
  ChooseChannel(w, k, 0, false, 2, 10);
  EXPECT_EQ(w[130], 10);
  EXPECT_EQ(w[202], 66);
  EXPECT_EQ(w[194], 63);  // timeslot 1 freed
  EXPECT_EQ(w[71], 63);   // line B channel 7 freed
  // Ethernet frees the timeslot; disconnecting frees the channel; timeslot 0 comes as 256.
  ChooseChannel(w, k, 0, false, 2, 192);
  EXPECT_EQ(w[130], 192);
  EXPECT_EQ(w[202], 63);
  ChooseChannel(w, k, 0, false, 2, 256);
  EXPECT_EQ(w[130], 0);
  EXPECT_EQ(w[192], 66);
  ChooseChannel(w, k, 0, false, 2, 63);
  EXPECT_EQ(w[130], 63);
  EXPECT_EQ(w[192], 63);
  // A 2E1 device with both ports puts line B on the second E1.
  KitImage two = kcFreeImage();
  ChooseChannel(two, kitImageKind(14), 0, true, 4, 6);
  EXPECT_EQ(two[68], 198);
  EXPECT_EQ(two[6], 132);
  ChooseChannel(two, kitImageKind(14), 0, true, 4, 63);
  EXPECT_EQ(two[6], 63);
  KitImage v = w;
  ValidateMapper(v, k);
  EXPECT_EQ(v, w);  // what the editor builds survives a validating commit
}

TEST(KitEditorRules, CountLimitsPortModesAndTemplates) {
  const KitImageKind one = kitImageKind(7), two = kitImageKind(14);
  EXPECT_EQ(ClampChannelCount(30, 1, false, one), 16);  // E1 only with line B used
  EXPECT_EQ(ClampChannelCount(36, 1, true, one), 32);
  EXPECT_EQ(ClampChannelCount(36, 0, false, two), 32);
  EXPECT_EQ(ClampChannelCount(36, 0, false, one), 36);
  EXPECT_EQ(ClampChannelCount(1, 2, false, one), 3);

  KitImage w = kcFreeImage();
  SetPortMode(w, one, 2);
  EXPECT_EQ(PortMode(w, 7), 2);
  SetPortMode(w, one, 1);
  EXPECT_EQ(PortMode(w, 7), 1);
  SetPortMode(w, one, 0);
  EXPECT_EQ(PortMode(w, 7), 0);
  // 2E1: "1E1" drops every second-E1 connection at both ends; "1E1 + 2E1" the first E1's line B ones.
  KitImage t = kcFreeImage();
  ApplyMapperTemplate(t, two, KitMapperTemplate::E1ToASecondE1ToB);
  EXPECT_EQ(t[64 + 1], 192 + 2 * 16);  // second-E1 timeslot 16
  EXPECT_EQ(t[32], 129);
  SetPortMode(t, two, 1);
  EXPECT_EQ(PortMode(t, 14), 1);
  EXPECT_EQ(t[64 + 1], 63);
  EXPECT_EQ(t[128 + 1], 2 * 16);  // line A stays on the first E1
  ApplyMapperTemplate(t, two, KitMapperTemplate::E1ToAAndB);
  SetPortMode(t, two, 0);
  EXPECT_EQ(t[64], 63);
  EXPECT_EQ(t[224], 63);

  KitImage e = kcFreeImage();
  ApplyMapperTemplate(e, one, KitMapperTemplate::EthernetToAAndB);
  EXPECT_EQ(e[128], 192);
  EXPECT_EQ(e[64 + 31], 192 + 63);
  EXPECT_EQ(e[63], 128 + 31);  // the last slot holds line B channel 31
  EXPECT_EQ(e[383] & 0x7F, 64);

  // LT and NT blocks, and the grid texts.
  SetLtMode(w, false, 20);
  EXPECT_TRUE(std::equal(kKitNtTemplate.begin(), kKitNtTemplate.end(), w.begin() + 256));
  EXPECT_FALSE(w[384] & 0x80);
  SetLtMode(w, true, 20);
  EXPECT_EQ(RateChannels(w), 20);
  EXPECT_EQ(GridCellText(63, one), "63");
  EXPECT_EQ(GridCellText(10, one), "5");
  EXPECT_EQ(GridCellText(192, one), "192");
  EXPECT_EQ(GridCellText(198, two), "3");
  EXPECT_EQ(ChannelTakenQuestion(5, 135, 3, false),
            "Канальный интервал 05 занят.\nСуществует коммутация КИ 05<==>Канал 08 линии В\n\n"
            "Скоммутировать КИ 05 с каналом 03 линии A ?");
}

TEST(KitEditorRules, DipConfigurations) {
  // Single-pair E1 modem, 0x95: one line, LT, 20 channels, E1 only, CRC4 on, AMI, interleaved.
  KitImage w = kcFreeImage();
  KitDipConfig d = ApplyDipConfig(w, 0x95, 0x02);
  EXPECT_TRUE(d.lt);
  EXPECT_EQ(d.channels, 20);
  EXPECT_EQ(d.portMode, 1);
  EXPECT_EQ(d.crc4, 0);
  EXPECT_EQ(d.code, 0);
  EXPECT_TRUE(d.oneLine);
  EXPECT_EQ(d.rows, 2);
  EXPECT_EQ(w[0x81], 0x20);
  EXPECT_EQ(w[0xE0], 0x41);
  EXPECT_EQ(d.cells[1][2], "16");
  // Ethernet-only modem, 0x10: NT, 32 channels to Ethernet, no rate text.
  w = kcFreeImage();
  d = ApplyDipConfig(w, 0x10, 0x01);
  EXPECT_FALSE(d.lt);
  EXPECT_EQ(d.channels, 32);
  EXPECT_EQ(d.portMode, 2);
  EXPECT_TRUE(d.rateText.empty());
  EXPECT_EQ(w[128], 192);
  EXPECT_EQ(w[0], 64);
  // Two-pair E1 + Ethernet modem, 0x07 (two lines, LT, 16 channels): line A on E1, line B on Ethernet.
  w = kcFreeImage();
  d = ApplyDipConfig(w, 0x07, 0x07);
  EXPECT_FALSE(d.oneLine);
  EXPECT_EQ(d.rows, 3);
  EXPECT_EQ(d.channels, 16);
  EXPECT_EQ(d.portMode, 0);
  EXPECT_EQ(d.rateText, "1024 Кбит");
  EXPECT_EQ(w[0x81], 0x20);
  EXPECT_EQ(w[64], 192);
  EXPECT_EQ(d.cells[2][1], "192");
  EXPECT_TRUE(ApplyDipConfig(w, 0xFF, 0x07).fromMemory);
}

TEST(KitEditorRules, NtPartnerFileRestoresTheWorkingCopy) {
  const auto dir = std::filesystem::temp_directory_path() / ("kit_nt_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const KitImageKind two = kitImageKind(14);
  KitImage w = kcFreeImage(), config{};
  KitRegisterMap done{};
  w[384] = 0xBF;  // LT, Slave
  w[383] = 0x0C;  // second E1 used, Slave
  w[130] = 10;
  w[202] = 66;
  SetRateBits(w, 24);
  const KitImage before = w;
  const std::string path = (dir / "nt.gez").string();
  ASSERT_EQ(SaveNtVariant(path, w, config, done, two), GezResult::Ok);
  KitImage nt{};
  ASSERT_EQ(LoadGezFile(path, nt), GezResult::Ok);
  EXPECT_TRUE(ImageValid(nt));
  EXPECT_EQ(nt[384] & 0x88, 0x00);
  EXPECT_EQ(nt[383] & 0x08, 0x00);
  EXPECT_TRUE(std::equal(kKitNtTemplate.begin(), kKitNtTemplate.end(), nt.begin() + 256));
  EXPECT_TRUE(std::equal(before.begin() + 256, before.begin() + 358, w.begin() + 256));
  EXPECT_EQ(w[384] & 0x88, 0x88);
  EXPECT_EQ(w[383], 0x0C);
  EXPECT_EQ(w[130], 10);
  std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  std::filesystem::remove_all(dir);
}

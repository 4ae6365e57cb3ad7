// The ФНУ-83М record: wire forms, the default record, both files with their refusals, the plan rules, the
// agreed plan of two units and the link's poll, reconnect and state decoding.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "common/ByteReader.h"
#include "common/file_util.h"
#include "devices/dts/fnu83m_link.h"

using namespace devices::dts;
namespace fs = std::filesystem;

namespace {

using FcBytes = std::vector<std::uint8_t>;

struct FcDir {
  fs::path dir = fs::temp_directory_path() / ("fnu83m_" + std::to_string(::getpid()));
  FcDir() { fs::create_directories(dir); }
  ~FcDir() { fs::remove_all(dir); }
  std::string at(const char* n) const { return (dir / n).string(); }
};

// Station and agreed plan: 8 subscriber interfaces, trunk option as given, Ethernet port.
Fnu83mState fcState(std::uint8_t trunkOption, std::uint8_t port) {
  Fnu83mState st;
  Fnu83mConfig c;
  setDefaultRecord(c);
  c[2] = 2;
  c[3] = trunkOption;
  c[4] = port;
  c[22] = 0x00;
  st.station = c;
  st.remote = c;
  st.agreed = c;
  computeAgreedConfig(st);
  st.flags.fill(0);
  return st;
}

}  // namespace

TEST(Fnu83mRecord, WireFormsAndFiles) {
  Fnu83mConfig c;
  for (std::size_t i = 0; i < kRecordSize; ++i) c[i] = std::uint8_t(i + 1);
  c.setWord(0xA1B2);
  const FcBytes reply = encodeConfigReply(c);
  ASSERT_EQ(reply.size(), 29u);
  EXPECT_EQ(reply[21], 0xA1);
  EXPECT_EQ(reply[22], 0xB2);
  EXPECT_EQ(reply[23], 21);
  Fnu83mConfig back;
  ASSERT_TRUE(decodeConfigReply(reply, back));
  EXPECT_EQ(back, c);
  EXPECT_FALSE(decodeConfigReply(FcBytes(reply.begin(), reply.end() - 1), back));
  const FcBytes w = writeCommand(c);
  ASSERT_EQ(w.size(), 26u);
  EXPECT_EQ(w[0], 3);
  EXPECT_EQ(w[25], 25);
  EXPECT_EQ(wordText(0x0abc), "0ABC");

  FcDir d;
  // Last configuration: a short file gives the default record with bytes 22 and 25 kept.
  ASSERT_TRUE(common::writeFileAtomic(d.at(kLastConfigFile), std::string(27, '\x05')));
  std::vector<std::string> status;
  Fnu83mConfig last = c;
  const std::array<std::uint8_t, 4> station{1, 1, 2, 1}, other{1, 1, 3, 1};
  EXPECT_FALSE(loadLastConfig(d.at(kLastConfigFile), station, last, &status));
  EXPECT_EQ(last[14], 18);
  EXPECT_EQ(last[6], 0xFF);
  EXPECT_EQ(last[22], c[22]);
  EXPECT_EQ(last[25], c[25]);
  EXPECT_EQ(last.word(), 0);
  ASSERT_EQ(status.size(), 2u);
  EXPECT_EQ(status[1], "Отображается конфигурация по-умолчанию.");
  ASSERT_TRUE(saveLastConfig(d.at(kLastConfigFile), station, c, nullptr));
  EXPECT_EQ(common::readWholeFile(d.at(kLastConfigFile)), FcBytes(c.b.begin(), c.b.end()));  // the 28 bytes alone
  const std::string pairFile = d.at("KERVA_FNU83M.pair");
  EXPECT_EQ(lastConfigPairPath(d.at(kLastConfigFile)), pairFile);
  const auto pair = common::readWholeFile(pairFile);
  ASSERT_TRUE(pair && pair->size() == kLastConfigPairSize);
  EXPECT_TRUE(std::equal(station.begin(), station.end(), pair->begin()));
  Fnu83mConfig again;
  EXPECT_TRUE(loadLastConfig(d.at(kLastConfigFile), station, again, nullptr));
  EXPECT_EQ(again, c);
  // The pair file says whose record it is: another pair's station does not get it.
  status.clear();
  EXPECT_FALSE(loadLastConfig(d.at(kLastConfigFile), other, again, &status));
  EXPECT_EQ(again[14], 18);
  ASSERT_EQ(status.size(), 2u);
  EXPECT_NE(status[0].find("относится к другому устройству"), std::string::npos);
  // A pair file left with another record (the record's save went, the pair file's did not) owns nothing.
  Fnu83mConfig changed = c;
  changed[14] = 7;
  ASSERT_TRUE(common::writeFileAtomic(d.at(kLastConfigFile), std::span<const std::uint8_t>(changed.b)));
  EXPECT_FALSE(loadLastConfig(d.at(kLastConfigFile), station, again, nullptr));
  EXPECT_EQ(again[14], 18);
  // A 28-byte file without a pair file, as written before, is read; so is a 32-byte one for its own station.
  ASSERT_TRUE(std::filesystem::remove(pairFile));
  again = Fnu83mConfig{};
  EXPECT_TRUE(loadLastConfig(d.at(kLastConfigFile), other, again, nullptr));
  EXPECT_EQ(again, changed);
  FcBytes withStation(c.b.begin(), c.b.end());
  withStation.insert(withStation.end(), station.begin(), station.end());
  ASSERT_TRUE(common::writeFileAtomic(d.at(kLastConfigFile), std::span<const std::uint8_t>(withStation)));
  EXPECT_TRUE(loadLastConfig(d.at(kLastConfigFile), station, again, nullptr));
  EXPECT_EQ(again, c);
  EXPECT_FALSE(loadLastConfig(d.at(kLastConfigFile), other, again, nullptr));

  // ".cfg": the word stays, junk after the identifier's NUL is accepted, the wrong ones change nothing.
  FcBytes f = encodeCfgFile(c);
  ASSERT_EQ(f.size(), kCfgFileSize);
  f[13] = 'x';
  Fnu83mConfig target;
  target.setWord(0x1234);
  EXPECT_EQ(decodeCfgFile(f, target), CfgResult::Ok);
  EXPECT_EQ(target.word(), 0x1234);
  EXPECT_EQ(target[25], c[25]);
  struct Bad {
    std::size_t at;
    std::uint8_t value;
    CfgResult result;
    const char* text;
  } bad[] = {{16, 2, CfgResult::BadVersion, "Неправильная версия файла!"},
             {0, 'X', CfgResult::BadIdentifier, "Неправильный идентификатор файла!"}};
  for (const auto& b : bad) {
    FcBytes g = encodeCfgFile(c);
    g[b.at] = b.value;
    ASSERT_TRUE(common::writeFileAtomic(d.at("bad.cfg"), std::span<const std::uint8_t>(g)));
    Fnu83mConfig keep;
    std::string text;
    EXPECT_EQ(openCfgFile(d.at("bad.cfg"), keep, &text), b.result);
    EXPECT_EQ(text, b.text);
    EXPECT_EQ(keep, Fnu83mConfig{});
  }
  EXPECT_EQ(decodeCfgFile(FcBytes(43, 0), target), CfgResult::Short);
  std::string text;
  EXPECT_EQ(openCfgFile(d.at("none.cfg"), target, &text), CfgResult::CannotOpen);
  EXPECT_NE(text.find(" для чтения!"), std::string::npos);
  EXPECT_EQ(saveCfgFile(d.at("ok.cfg"), c, &text), CfgResult::Ok);
  EXPECT_EQ(saveCfgFile(d.at("no/such/x.cfg"), c, &text), CfgResult::CannotWrite);
}

TEST(Fnu83mRecord, PlanRules) {
  // 8 trunk lines: a VIP slot naming a trunk position is freed, and the plan keeps W >= S[14] in order.
  {
    Fnu83mState st = fcState(2, 2);
    st.station[6] = 3;
    st.station[7] = 12;
    st.tbChans = 20, st.tbClients = 6, st.tbVips = 2;
    rebuildSubscriberFlags(st);
    EXPECT_EQ(st.station[6], 3);
    EXPECT_EQ(st.station[7], 0xFF);
    EXPECT_FALSE(st.flags[12] & kFlagVip);
    EXPECT_EQ(st.station[17], 8);
  }
  // W >= S[14] with every subscriber blocked: no subscriber or VIP channel, every non-trunk position blocked.
  {
    Fnu83mState st = fcState(2, 2);
    st.tbChans = 5, st.tbClients = 4, st.tbVips = 1;
    for (int i = 0; i < 8; ++i) st.station[18] |= std::uint8_t(0x80 >> i);
    rebuildSubscriberFlags(st);
    EXPECT_EQ(st.station[15], 0);
    EXPECT_EQ(st.station[16], 0);
    EXPECT_GE(st.station[14], 8);
    EXPECT_EQ(st.station[18], 0xFF);
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(st.flags[std::size_t(i)] & kFlagBlocked) << i;
  }
  // No digital port: spare channels go to the subscribers, none to Ethernet.
  {
    Fnu83mState st = fcState(0, 0);
    st.tbChans = 30, st.tbClients = 2, st.tbVips = 0;
    rebuildSubscriberFlags(st);
    EXPECT_EQ(st.ethernetChannels, 0);
    EXPECT_EQ(ethernetText(st), "0 каналов Ethernet  (0 кбит/с)");
    EXPECT_EQ(st.station[14] - 0, st.station[15]);
    EXPECT_EQ(st.channels[0].kind, ChannelKind::Subscriber);
  }
  // With an Ethernet port the rest of the line is Ethernet.
  {
    Fnu83mState st = fcState(0, 2);
    st.agreed[14] = 30;
    st.maxSubscribers = 8;
    st.tbChans = 12, st.tbClients = 4, st.tbVips = 0;
    rebuildSubscriberFlags(st);
    EXPECT_EQ(st.ethernetChannels, 8);
    EXPECT_EQ(st.channels[4].kind, ChannelKind::Ethernet);
    EXPECT_EQ(st.channels[12].kind, ChannelKind::Hidden);
  }
  // A free slot between assigned ones is closed up at the next run; a value above 15 counts as free.
  {
    Fnu83mState st = fcState(0, 2);
    st.station[6] = 1, st.station[7] = 0x20, st.station[8] = 5;
    st.tbChans = 12, st.tbClients = 6, st.tbVips = 3;
    rebuildSubscriberFlags(st);
    EXPECT_EQ(st.station[7], 0xFF);
    recalcChannelPlan(st);
    EXPECT_EQ(st.station[6], 1);
    EXPECT_EQ(st.station[7], 5);
    EXPECT_EQ(st.station[8], 0xFF);
    EXPECT_EQ(st.channels[1].owner, 5);
  }
  // The plan is not entered again from its own track-bar events.
  {
    Fnu83mState st = fcState(0, 2);
    int inner = -1;
    st.trackBarsMoved = [&] { inner = recalcChannelPlan(st) ? 1 : 0; };
    EXPECT_TRUE(recalcChannelPlan(st));
    EXPECT_EQ(inner, 0);
  }
  // Writing with 3 VIP channels of which one is free sends a VIP count of 2.
  Fnu83mConfig c;
  setDefaultRecord(c);
  c[16] = 3;
  c[6] = 1, c[7] = 2;
  EXPECT_TRUE(trimFreeVipSlots(c));
  EXPECT_EQ(c[16], 2);
  EXPECT_EQ(writeCommand(c)[17], 2);
}

TEST(Fnu83mRecord, AgreedPlanByOptionPairs) {
  struct Case {
    std::uint8_t sClients, rClients, sTrunks, rTrunks, sPort, rPort;
    std::uint8_t a2, a15, a3, a17, a20, a4, a14;
    const char* clientsCell;
    const char* portCell;
  } cases[] = {
      {2, 2, 2, 2, 2, 2, 2, 8, 2, 8, 0xFF, 2, 30, "8", "Ethernet"},
      {4, 1, 2, 1, 2, 2, 1, 4, 1, 4, 0x0F, 2, 30, "4", "Ethernet"},
      {1, 3, 0, 2, 2, 0, 1, 4, 0, 0, 0x00, 0, 4, "4", "нет"},
      {3, 4, 1, 0, 0, 0, 3, 12, 0, 0, 0x00, 0, 12, "12", "нет"},
  };
  for (const auto& k : cases) {
    Fnu83mState st;
    setDefaultRecord(st.station);
    st.station[2] = k.sClients, st.station[3] = k.sTrunks, st.station[4] = k.sPort;
    st.station[17] = k.sTrunks * 4;
    st.station[20] = k.sTrunks == 2 ? 0xFF : k.sTrunks == 1 ? 0x0F : 0;
    st.remote = st.station;
    st.remote[2] = k.rClients, st.remote[3] = k.rTrunks, st.remote[4] = k.rPort;
    st.remote[0] = 0x10;
    st.remote.setWord(0x4321);
    st.agreed = st.station;
    const AgreedGrid g = computeAgreedConfig(st);
    EXPECT_EQ(st.agreed[2], k.a2);
    EXPECT_EQ(st.agreed[15], k.a15);
    EXPECT_EQ(st.agreed[3], k.a3);
    EXPECT_EQ(st.agreed[17], k.a17);
    EXPECT_EQ(st.agreed[20], k.a20);
    EXPECT_EQ(st.agreed[4], k.a4);
    EXPECT_EQ(st.agreed[14], k.a14);
    EXPECT_EQ(st.agreed.word(), 0x4321);
    EXPECT_EQ(g.cells[0][2], k.clientsCell);
    EXPECT_EQ(g.cells[2][2], k.portCell);
    EXPECT_EQ(g.remoteCode, remoteCode(st.remote));  // the remote's own variant, whatever the plan
    EXPECT_EQ(g.remoteCode.rfind("ФНУ83ВР", 0), 0u);
    EXPECT_TRUE(st.agreedCurrent);
  }
  Fnu83mConfig s;
  s[0] = 1, s[1] = 1, s[2] = 2, s[3] = 2, s[4] = 2;
  EXPECT_EQ(stationCode(s), "ФНУ83СР-К-ЧР8-ЯЮ8-Eth");
  s[1] = 0x20, s[5] = 0x10, s[4] = 1;
  EXPECT_EQ(remoteCode(s), "ФНУ83В-Г-ЧТ8-ЯЮ8-Е1-Т");
}

TEST(Fnu83mRecord, LinkPollReconnectAndStateDecode) {
  Fnu83mState st;
  setDefaultRecord(st.station);
  Fnu83mLink link(st);
  link.connect();
  // Six requests unanswered, then the reconnect.
  int sent = 0;
  for (int i = 0; i < 6; ++i) sent += int(link.second().size());
  EXPECT_EQ(sent, 6);
  EXPECT_EQ(link.reconnects(), 0);
  EXPECT_TRUE(link.second().empty());
  EXPECT_EQ(link.reconnects(), 1);
  EXPECT_EQ(link.station().attempts, 2);
  // The station's configuration moves it to monitoring; the remote is polled only while the line is up.
  Fnu83mConfig c;
  setDefaultRecord(c);
  c[3] = 0;
  c.setWord(0x0102);
  link.handle(Unit::Station, encodeConfigReply(c));
  EXPECT_EQ(link.station().state, kMonitoring);
  EXPECT_EQ(st.station.word(), 0x0102);
  EXPECT_TRUE(link.configMenuEnabled());
  auto out = link.second();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].bytes, FcBytes{0x01});
  FcBytes state(30, 0);
  state[0] = 0x01;
  state[1] = 0x01, state[2] = 0x03;  // a new word
  state[16] = 12;
  state[17] = 0xFD;  // -3
  link.handle(Unit::Station, state);
  EXPECT_TRUE(link.dslUp());
  EXPECT_EQ(link.banner(), kBannerPreAlarm);  // the remote is still awaited
  ASSERT_GE(link.description().size(), 3u);
  EXPECT_EQ(link.description()[2], "Качество сигнала:  -3");
  EXPECT_EQ(st.station.word(), 0x0103);
  bool changed = false;
  for (const auto& m : link.takeMessages()) changed = changed || m.find("Изменилась конфигурация устройства") == 0;
  EXPECT_TRUE(changed);
  out = link.second();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].unit, Unit::Remote);
  EXPECT_EQ(out[1].bytes, FcBytes{0x02});
  link.handle(Unit::Remote, encodeConfigReply(c));
  EXPECT_EQ(link.grid().remoteCode, "ФНУ83В-ЧТ8");
  EXPECT_EQ(link.grid().cells[0][1], "8");
  // Alarms: no link over the DSL path; the pre-activation state takes the line down.
  state[7] = 0x11;
  common::storeU32Le(&state[26], 0x00000001);
  link.handle(Unit::Station, state);
  EXPECT_FALSE(link.dslUp());
  EXPECT_EQ(link.banner(), kBannerAlarm);
  EXPECT_EQ(link.description()[0], "Состояние DSL:      Предактивация (11)");
  EXPECT_EQ(link.description().back(), "- Нет связи по DSL-тракту");
  out = link.second();
  EXPECT_EQ(out.size(), 1u);
  // The line down: the remote's cells of the grid are cleared, the station's stay.
  EXPECT_TRUE(link.grid().remoteCode.empty());
  EXPECT_EQ(link.grid().cells[0][1], "");
  EXPECT_EQ(link.grid().cells[0][2], "");
  EXPECT_EQ(link.grid().cells[0][0], "8");
  EXPECT_FALSE(link.grid().stationCode.empty());
  // In configuration mode a station state changes nothing.
  link.enterConfigMode();
  state[7] = 0;
  link.handle(Unit::Station, state);
  EXPECT_FALSE(link.dslUp());
  EXPECT_TRUE(link.second().empty());
  link.leaveConfigMode();
  EXPECT_EQ(link.banner(), kBannerAlarm);
  // A disconnect disables read and write; the mode's menu item stays usable.
  EXPECT_TRUE(link.readWriteEnabled());
  link.disconnect();
  EXPECT_FALSE(link.readWriteEnabled());
  EXPECT_TRUE(link.configMenuEnabled());

  FcBytes stats(41, 0);
  stats[0] = 5;
  stats[17] = 1, stats[18] = 2, stats[19] = 3, stats[20] = 4;
  const auto t = fnuStatsTexts(stats);
  ASSERT_EQ(t.size(), 14u);
  EXPECT_EQ(t[0], "         00:00:00");
  EXPECT_EQ(t[8], "04.03.02.01");
  EXPECT_EQ(t[9], "          0   [  0.00%]");
}

TEST(Fnu83mRecord, PlanEditing) {
  Fnu83mState st = fcState(1, 2);  // 4 trunk lines: positions 13-16
  st.tbChans = 16, st.tbClients = 6, st.tbVips = 3;
  rebuildSubscriberFlags(st);
  EXPECT_FALSE(canDragSubscriber(st, 12));
  EXPECT_TRUE(canDragSubscriber(st, 2));
  // VIP channels fill from the first free slot; a drop below the assigned count is refused.
  EXPECT_TRUE(vipDropAccepted(st, 0));
  dropOnVip(st, 2);
  dropOnVip(st, 5);
  EXPECT_EQ(st.station[6], 2);
  EXPECT_EQ(st.station[7], 5);
  EXPECT_FALSE(vipDropAccepted(st, 1));
  EXPECT_TRUE(vipDropAccepted(st, 2));
  EXPECT_FALSE(vipDropAccepted(st, 3));
  // Blocking a VIP subscriber frees its slot; the later one moves down at the next run.
  setBlocked(st, 2, true);
  EXPECT_FALSE(canDragSubscriber(st, 2));
  EXPECT_FALSE(st.flags[2] & kFlagVip);
  recalcChannelPlan(st);
  EXPECT_EQ(st.station[6], 5);
  EXPECT_TRUE(st.station[18] & 0x20);
  // "Разблокировать всех" unblocks what the agreed plan has.
  unblockAll(st);
  EXPECT_FALSE(st.flags[2] & kFlagBlocked);
  EXPECT_EQ(st.station[18], 0);
}

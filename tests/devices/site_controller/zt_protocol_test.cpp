// The site controller's protocol: frames, decoders, the routing table, the poll cycle with its timer plans,
// and the value texts and bands.
#include <gtest/gtest.h>

#include <bit>

#include "common/ByteReader.h"
#include "common/crc16.h"
#include "common/cp1251.h"
#include "devices/site_controller/zt_protocol.h"
#include "devices/site_controller/zt_scheduler.h"
#include "devices/site_controller/zt_value_format.h"

using namespace devices::zt;
using Bytes = std::vector<std::uint8_t>;

// The CRC covers the two bytes after the head, input 5 and action 2, starts from 0xFFFF and goes
// out low byte first: 0xAD12 becomes 0x12, 0xAD.
TEST(ZtFrames, ArmRequestCarriesTheCrcOfInputAndAction) {
  EXPECT_EQ(armRequest(5, 2), (Bytes{0x00, 0x59, 0x05, 0x02, 0x12, 0xAD}));
  // Eight inputs are offered but seven go out: three head bytes, the third being the count, then
  // one byte per input.
  EXPECT_EQ(analogRequest(Bytes{1, 2, 3, 4, 5, 6, 7, 8}).size(), 3u + 7u);
  EXPECT_EQ(writeAnalogRequest(4, ZtAnalogParam{}).size(), 97u);
  EXPECT_EQ(writeDiscreteRequest(4, ZtDiscreteParam{}).size(), 111u);
}

TEST(ZtDecoders, LengthsAndLimits) {
  EXPECT_FALSE(decodeIdentity(Bytes{0, 1, 0, 18, 0, 2, 2, 0x1C, 0x34}));
  // The byte order changes inside one reply, so the two halves cannot share a reader. The nine
  // bytes above are one short of a whole reply and give no value.
  const auto id = decodeIdentity(Bytes{0, 1, 0, 18, 0x02, 0x02, 0x1C, 0x02, 0x34, 0x12});
  ASSERT_TRUE(id);
  EXPECT_EQ(id->model, 0x0202);     // big-endian
  EXPECT_EQ(id->firmware, 0x1C02);
  EXPECT_EQ(id->configId, 0x1234);  // little-endian

  // [0,5] announcing 30 records with 30 whole records: only 23 are read.
  Bytes a{0, 5, 30};
  // A record is seven bytes: the input, two single bytes and the float's bits, low byte first.
  // Records 23 to 29 name inputs 0 to 6 again, so a walk past the limit would overwrite values
  // already taken.
  for (std::uint8_t i = 0; i < 30; ++i) {
    const auto v = std::bit_cast<std::uint32_t>(float(i));
    a.insert(a.end(), {std::uint8_t(i % 23), 0, std::uint8_t(i), std::uint8_t(v), std::uint8_t(v >> 8),
                       std::uint8_t(v >> 16), std::uint8_t(v >> 24)});
  }
  AnalogValues av{};
  EXPECT_EQ(decodeAnalogValues(a, av), 23u);
  EXPECT_EQ(av[22].value, 22.0f);
  // A record cut short ends the walk; an input out of range is skipped.
  AnalogValues cut{};
  // Input 40 is stepped over without being counted, and the second record has three of its seven
  // bytes. That is a decoded reply with 0 values; on the next line the count byte itself is
  // missing, and the whole reply is refused.
  EXPECT_EQ(decodeAnalogValues(Bytes{0, 5, 2, 40, 0, 0, 0, 0, 0, 0, 1, 0, 4}, cut), 0u);
  EXPECT_FALSE(decodeAnalogValues(Bytes{0, 5}, cut));

  Bytes d{0, 7, 10};
  for (std::uint8_t j = 0; j < 10; ++j) d.insert(d.end(), {std::uint8_t(j), 0, 0, 1});
  DiscreteValues dv{};
  EXPECT_EQ(decodeDiscreteValues(d, dv), 8u);

  EXPECT_FALSE(decodeClock(Bytes(13, 0)));
  // The year is 0x07EA, low byte first, or 2026. Then come month 12, a byte the date text does not
  // use, day 15 and the time. The 124 in byte 12 reads as 31.0, four counts to a degree.
  Bytes c{0, 16, 0xEA, 0x07, 12, 0, 15, 23, 59, 58, 1, 0, 0x7C, 0x00};
  const auto ck = decodeClock(c);
  ASSERT_TRUE(ck);
  EXPECT_EQ(clockDateText(*ck), "15.12.2026");
  EXPECT_EQ(clockTimeText(*ck), "23:59:58");
  EXPECT_EQ(boardTemperatureText(*ck), "    31.0 C");

  Bytes flags{0, 'a', 0, 1, 0, 0, 0, 0, 0, 1};
  // The CRC leaves out the two head bytes. Byte 11, changed below, is its high half: one wrong bit
  // there loses the whole reply.
  const std::uint16_t crc = Crc16Update(0xFFFF, &flags[2], 8);
  flags.insert(flags.end(), {std::uint8_t(crc), std::uint8_t(crc >> 8)});
  ASSERT_TRUE(decodeDisarmFlags(flags));
  EXPECT_EQ((*decodeDisarmFlags(flags))[1], 1);
  flags[11] ^= 1;
  EXPECT_FALSE(decodeDisarmFlags(flags));

  Bytes read(97, 0);
  read[1] = 6;
  read[2] = 22;
  EXPECT_TRUE(decodeReadAnalog(read));
  read[2] = 23;
  EXPECT_FALSE(decodeReadAnalog(read));
  // The input is valid again, so the refusal that follows can come only from the length, 96 bytes
  // in place of 97.
  read[2] = 0;
  read.pop_back();
  EXPECT_FALSE(decodeReadAnalog(read));
}

TEST(ZtRouting, EveryRowNamesItsReceiver) {
  // A row without a second receiver also checks that the route has none, because the default is
  // compared like a given value. For the head 0, 51 the bytes 2 and 5 decide as well: 22 with 11
  // names two receivers, 22 with 15 names none.
  struct Case {
    Bytes head;
    ZtReceiver first;
    ZtReceiver second = ZtReceiver::None;
  } cases[] = {
      {{0, 1}, ZtReceiver::MainIdentity},         {{0, 97}, ZtReceiver::MainDisarm},
      {{0, 33}, ZtReceiver::ModTransfer, ZtReceiver::Modules},
      {{0, 39}, ZtReceiver::ModuleWindows},       {{0, 100}, ZtReceiver::None},
      {{0, 2}, ZtReceiver::None},                 {{1, 5}, ZtReceiver::Calibration},
      {{1, 1}, ZtReceiver::None},                 {{'0', 9}, ZtReceiver::Journal},
      {{'p', 0}, ZtReceiver::Firmware},           {{'q', 0}, ZtReceiver::Ethernet},
      {{'r', 0}, ZtReceiver::None},               {{0, 51, 26, 0, 0, 9}, ZtReceiver::MainSerialBridge},
      {{0, 51, 22, 0, 0, 1}, ZtReceiver::VoltageCalibration, ZtReceiver::CurrentCalibration},
      {{0, 51, 22, 0, 0, 11}, ZtReceiver::ModuleDtList, ZtReceiver::MainSensorCheck},
      {{0, 51, 22, 0, 0, 15}, ZtReceiver::None},  {{0, 51, 23, 0, 0, 4}, ZtReceiver::None},
  };
  for (const auto& c : cases) {
    const ZtRoute r = routeFor(c.head);
    EXPECT_EQ(r.first, c.first) << int(c.head[0]) << "," << int(c.head[1]);
    EXPECT_EQ(r.second, c.second) << int(c.head[0]) << "," << int(c.head[1]);
  }
}

TEST(ZtRouting, DispatcherDropsUnbuiltShortAndHiddenReceivers) {
  ZtDispatcher d;
  int identity = 0, log = 0, sensorCheck = 0, moduleList = 0;
  bool logShown = false, listShown = false;
  d.set(ZtReceiver::MainIdentity, [&](auto) { ++identity; });
  // The last argument is asked at dispatch, not once at set: changing logShown later is enough to
  // let the next journal reply through.
  d.set(ZtReceiver::Journal, [&](auto) { ++log; }, [&] { return logShown; });
  d.set(ZtReceiver::MainSensorCheck, [&](auto) { ++sensorCheck; });
  d.set(ZtReceiver::ModuleDtList, [&](auto) { ++moduleList; }, [&] { return listShown; });
  EXPECT_FALSE(d.dispatch(Bytes{0, 1, 0, 18}));  // short identity
  EXPECT_EQ(d.shortReplies(), 1u);
  EXPECT_TRUE(d.dispatch(Bytes{0, 1, 0, 18, 0, 2, 0, 2, 0, 0}));
  EXPECT_FALSE(d.dispatch(Bytes{'0', 1}));
  logShown = true;
  EXPECT_TRUE(d.dispatch(Bytes{'0', 1}));
  EXPECT_FALSE(d.dispatch(Bytes{0, 39}));  // no module window waits
  // While the list is hidden, the reply falls to the route's second receiver. Once the list is
  // shown, the first one takes it alone, so both counters end at 1.
  EXPECT_TRUE(d.dispatch(Bytes{0, 51, 22, 0, 0, 11}));
  listShown = true;
  EXPECT_TRUE(d.dispatch(Bytes{0, 51, 22, 0, 0, 11}));
  EXPECT_EQ(identity, 1);
  EXPECT_EQ(log, 1);
  EXPECT_EQ(sensorCheck, 1);
  EXPECT_EQ(moduleList, 1);
  EXPECT_EQ(d.dropped(), 2u);
}

TEST(ZtPollCycle, SlowGroupPeriodByInterval) {
  // The pairs fit 5000 divided by the interval with the fraction dropped: 25, 10 and, from 1.25,
  // 1.
  for (auto [interval, period] : {std::pair{200u, 25u}, {500u, 10u}, {4000u, 1u}}) {
    ZtPollScheduler s;
    s.start(interval, 1000);
    std::vector<int> slowTicks;
    for (int t = 1; t <= 60; ++t) {
      const auto r = s.tick({});
      if (!r.requests.empty() && r.requests[0] == identityRequest()) slowTicks.push_back(t);
    }
    // The test has to stop here on failure, since the next lines read both elements. Sixty ticks
    // suffice for the longest period, with hits at 25 and 50; the first hit also waits a full
    // period after start.
    ASSERT_GE(slowTicks.size(), 2u) << interval;
    EXPECT_EQ(unsigned(slowTicks[1] - slowTicks[0]), period) << interval;
    EXPECT_EQ(unsigned(slowTicks[0]), period) << interval;
  }
}

TEST(ZtPollCycle, FastGroupPhasesAndTheSevenInputRotor) {
  ZtPollScheduler s;
  s.start(200, 1000);
  s.identityReceived();
  ZtPollInputs in;
  for (int i = 0; i < 10; ++i) in.analogUsed[std::size_t(i)] = true;
  std::vector<std::size_t> analogCounts;
  // The fast group has four phases, one per tick, so 16 ticks hold four analog requests. The rotor
  // goes on where it stopped: seven of the ten used inputs, the remaining three, then from the
  // start again. The short request is not filled up from the beginning.
  for (int t = 0; t < 16; ++t) {
    const auto r = s.tick(in);
    for (const auto& f : r.requests)
      if (f[1] == 5) analogCounts.push_back(f[2]);
  }
  EXPECT_EQ(analogCounts, (std::vector<std::size_t>{7, 3, 7, 3}));
  // No used input: phase 0 sends nothing and the cycle still moves on.
  ZtPollScheduler e;
  e.start(200, 1000);
  e.identityReceived();
  EXPECT_TRUE(e.tick({}).requests.empty());
  EXPECT_EQ(e.phase(), 1);
  EXPECT_TRUE(e.tick({}).requests.empty());  // no used discrete input either
  EXPECT_EQ(e.tick({}).requests, (std::vector<Frame>{keyRequest()}));
  EXPECT_EQ(e.tick({}).requests, (std::vector<Frame>{clockRequest()}));
}

TEST(ZtPollCycle, SilenceReturnsToConnecting) {
  ZtPollScheduler s;
  s.start(200, 3);
  s.identityReceived();
  int expired = 0;
  // The flag adds 1 on the tick that reports the expiry. Five ticks go past the limit of 3, so a
  // sum of 1 shows that the ticks after it do not repeat the report.
  for (int t = 0; t < 5; ++t) expired += s.tick({}).silenceExpired;
  EXPECT_EQ(expired, 1);
  EXPECT_FALSE(s.hasIdentity());
}

TEST(ZtPollCycle, TimerPlansAroundModalWindows) {
  // With restore false the start mask is applied as it stands, whatever ran before; with restore
  // true the state saved at the pause decides. Two masks of 0 leave the timers alone.
  struct Case {
    ZtModal m;
    std::uint8_t stop, start;
    bool restore;
  } cases[] = {
      {ZtModal::Options, 15, kTimerSend | kTimerModul | kTimerDisarm, false},
      {ZtModal::ConfigRead, 15, kTimerSend | kTimerModul | kTimerDisarm, false},
      {ZtModal::SensorList, kTimerSend | kTimerModul, 0, true},
      {ZtModal::Firmware, kTimerSend | kTimerModul | kTimerDt, 0, true},
      {ZtModal::Calibration, kTimerSend, kTimerSend, false},
      {ZtModal::KeyReader, 0, 0, false},  {ZtModal::Ethernet, 0, 0, false}, {ZtModal::AddOptions, 0, 0, false},
      {ZtModal::VoltageChart, 0, 0, false}, {ZtModal::Modules, 0, 0, false}, {ZtModal::Modem, 0, 0, false},
  };
  for (const auto& c : cases) {
    const ZtTimerPlan p = timerPlan(c.m);
    EXPECT_EQ(p.stop, c.stop) << int(c.m);
    EXPECT_EQ(p.start, c.start) << int(c.m);
    EXPECT_EQ(p.restore, c.restore) << int(c.m);
  }
  // Restoring: a timer that was stopped before stays stopped.
  std::uint8_t running = kTimerSend | kTimerDt;
  ZtTimerControl ctl{[&](ZtTimer t) { return (running & t) != 0; },
                     [&](ZtTimer t, bool on) { running = on ? std::uint8_t(running | t) : std::uint8_t(running & ~t); }};
  const ZtTimerPlan fw = timerPlan(ZtModal::Firmware);
  // The result is the only record of what ran, since running is 0 afterwards, so it must be kept
  // for the resume. kTimerModul is in the stop mask too, but it was off and is not started.
  const auto prev = pauseTimers(fw, ctl);
  EXPECT_EQ(running, 0);
  resumeTimers(fw, prev, ctl);
  EXPECT_EQ(running, kTimerSend | kTimerDt);
  const ZtTimerPlan opt = timerPlan(ZtModal::Options);
  // The inner call is an argument and so runs first. Options does not restore, so kTimerModul and
  // kTimerDisarm end up running though they did not before.
  resumeTimers(opt, pauseTimers(opt, ctl), ctl);
  EXPECT_EQ(running, kTimerSend | kTimerModul | kTimerDisarm);  // DTtmr stays stopped
}

TEST(ZtValueTexts, FormatTable) {
  // Limits depend on input and model: 36.5 is over range on input 16 of kModelZt73_2 but a plain
  // value on input 17 of model 2. On input 21, -200 must be caught before the lower limit, or it
  // would read as below -40. 22.25 lies exactly halfway and is expected as 22.2, so rounding
  // halves up would fail.
  struct Case {
    std::size_t input;
    float v;
    std::uint16_t model;
    const char* text;
  } cases[] = {
      {0, 1000.5f, 2, " > 1000 Ом"}, {15, 9.9f, 2, " < 10 Ом"}, {3, 123.456f, 2, "123.46 Ом"},
      {16, 36.5f, kModelZt73_2, " > 36 В"}, {17, 36.5f, 2, "36.50 В"}, {16, 31, 2, " < 32 В"},
      {19, 251, 2, " > 250 В"}, {21, -200, 2, "Обрыв"}, {21, 124, 2, " > 123.8 С"}, {21, -41, 2, " < -40 C"},
      {21, 22.25f, 2, "22.2 С"}, {22, 101, 2, " > 100 %"}, {22, 50.5f, 2, "50.5 %"}, {23, 21.5f, 0, "21.50 C"},
      {24, 1, 2, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(formatAnalogValue(c.input, c.v, c.model), c.text) << c.input << " " << c.v;
  // The Cyrillic С of the temperature texts, the Latin C of the lower one.
  EXPECT_NE(formatAnalogValue(21, 20, 2).find("\xD0\xA1"), std::string::npos);
  EXPECT_EQ(formatAnalogValue(21, -41, 2).back(), 'C');
}

TEST(ZtValueTexts, LineModeBandsAtTheirEdges) {
  ZtAnalogParam p;
  p.input = 2;
  p.amin = 100;
  p.rmin = 1000;
  p.rmax = 3000;
  p.amax = 5000;
  // The record holds cp1251, one byte per letter: eight bytes here, where the UTF-8 text has 16.
  // The view gives the message back in UTF-8.
  std::memcpy(p.alr_mes.data(), common::utf8ToCp1251("Вскрытие").data(), common::utf8ToCp1251("Вскрытие").size());
  // kf selects the mode. It is written into the shared p, so it stays set after the call.
  auto view = [&](float kf, float v) {
    p.kf = kf;
    return analogView(2, p, ZtValueRecord{0, 0, v}, 2);
  };
  EXPECT_EQ(*view(1, 5000).text, "Вскрытие");          // at amax: the alarm message (mode 1)
  EXPECT_EQ(*view(1, 5000).state, ZtShade::Alarm);
  EXPECT_EQ(*view(2, 5000).text, "Норма");             // mode 2 exchanges them
  EXPECT_EQ(*view(1, 1000).text, "Норма");             // at rmin
  EXPECT_EQ(*view(1, 2000).text, "Неисправность");
  EXPECT_EQ(*view(1, 5001).text, "Обрыв линии связи");
  EXPECT_EQ(*view(1, 99).text, "Короткое замыкание линии связи");
  EXPECT_FALSE(view(3, 99).text);                      // other modes leave the frame
  // Mode 0: 2000.0 is still a value, above it "Обрыв".
  p.kf = 0;
  EXPECT_EQ(*analogView(16, p, ZtValueRecord{0, 0, 2000}, 2).text, " > 72 В");  // formatted, not "Обрыв"
  EXPECT_TRUE(view(0, 2000.5f).broken);
  EXPECT_EQ(*analogView(0, ZtAnalogParam{}, ZtValueRecord{0, 0x02, 5}, 2).state, ZtShade::Warning);
  // 0x06 is 0x02 plus 0x04: with both bits set, the alarm must win over the warning.
  EXPECT_EQ(*analogView(0, ZtAnalogParam{}, ZtValueRecord{0, 0x06, 5}, 2).state, ZtShade::Alarm);
  // Inputs 21 and 22 at -200: red, "Обрыв".
  const ZtAnalogView t = analogView(21, ZtAnalogParam{}, ZtValueRecord{0, 0, -200}, 2);
  EXPECT_EQ(*t.state, ZtShade::Alarm);
  EXPECT_TRUE(t.broken);
  EXPECT_TRUE(temperatureView(ZtValueRecord{0, 0, -200}).broken);
}

TEST(ZtValueTexts, LayoutHintCaptionsAndKey) {
  EXPECT_EQ(groupHeight(5), 108);
  EXPECT_EQ(groupHeight(0), 0);
  EXPECT_EQ(framePosition(2, 5).left, 2);
  // Five frames take two columns: places 0 to 2 fill the left one, and place 3 starts the right
  // one at the top.
  EXPECT_EQ(framePosition(3, 5).left, 282);
  EXPECT_EQ(framePosition(3, 5).top, 15);
  ZtAnalogParam p;
  p.input = 16;
  p.amax = 70;
  p.rmax = 66;
  p.rmin = 44;
  p.amin = 40;
  EXPECT_EQ(analogHint(p), "Номер входа: Измеритель напряжения постоянного тока 60В [1]\n                  Верхняя "
                           "аварийная граница: 70.0\n                  Верхняя регламентная граница: 66.0\n     "
                           "             Нижняя регламентная граница: 44.0\n                  Нижняя аварийная "
                           "граница: 40.0");
  EXPECT_EQ(connectingCaption(0x1C02, 2), "Установление связи с платой ЦТ-73 ...");
  // 0x1502 already has the bit 0x0100, so the OR changes nothing. That bit turns "плата" into
  // "блок"; the high byte of the model gives the suffix, 1 for 0x0102 and none for 2.
  EXPECT_EQ(connectingCaption(0x1502 | 0x0100, 0x0102), "Установление связи с блоком ЦТ-73-1 ...");
  EXPECT_EQ(connectedCaption(0x1C02, 0x0202, "КП-1", {10, 20, 240, 1}),
            "Плата ЦТ-73-2 [КП-1], адрес: [10.20.240.1]");
  EXPECT_EQ(configOfferText(0x1C02, 2), "Конфигурация в плате ЦТ-73 отсутствует. Загрузите конфигурацию в плату!");
  ZtKey k;
  EXPECT_EQ(keyText(k, ""), "");
  k.present = true;
  k.key = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  EXPECT_EQ(keyText(k, ""), "Владелец ключа неизвестен, ключ: 01 23 45 67 89 AB CD EF");
  // A known owner replaces the key bytes, which are shown only when the name is empty.
  EXPECT_EQ(keyText(k, "Иванов"), "Владелец ключа: Иванов");
  EXPECT_FALSE(firmwareAbove(0x1B02, 0x1B02));
  EXPECT_TRUE(firmwareAbove(0x1C02, 0x1B02));
}

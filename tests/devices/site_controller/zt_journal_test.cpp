// The journal of the site controller: the reading machine against a scripted peer (months, days, a long file
// read from its last 20480 bytes, losses, the give-up counts, Escape, bad replies) and the day decoder over
// a fixture with a record of every source kind.
#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "devices/site_controller/zt_journal_decoder.h"
#include "devices/site_controller/zt_journal_reader.h"

using namespace devices::zt;

namespace {

// A controller's journal as the peer holds it.
struct Peer {
  std::map<std::pair<int, int>, std::map<int, std::vector<std::uint8_t>>> months;  // (year, month) -> day -> file
  int dropNext = 0;        // requests not answered
  bool silent = false;
  std::vector<Frame> seen;

  std::optional<Frame> answer(const Frame& q) {
    seen.push_back(q);
    if (silent) return std::nullopt;
    if (dropNext > 0) {
      --dropNext;
      return std::nullopt;
    }
    if (q[1] == 2) {
      Frame r{'0', 2, std::uint8_t(months.size())};
      for (const auto& [m, _] : months) {
        r.push_back(std::uint8_t(m.first));
        r.push_back(std::uint8_t(m.first >> 8));
        r.push_back(std::uint8_t(m.second));
      }
      return r;
    }
    const std::pair<int, int> m{common::loadU16Le(q.data() + 2), q[4]};
    const auto& days = months[m];
    if (q[1] == 3) {
      Frame r(q.begin(), q.begin() + 5);
      for (int d = 1; d <= 31; ++d) {
        const auto it = days.find(d);
        const std::uint16_t size = it == days.end() ? 0 : std::uint16_t(it->second.size());
        r.push_back(std::uint8_t(size));
        r.push_back(std::uint8_t(size >> 8));
      }
      return r;
    }
    const auto& file = days.at(q[5]);
    const std::uint16_t off = common::loadU16Le(q.data() + 6);
    const std::uint8_t len = q[8];
    Frame r(q.begin(), q.begin() + 9);
    r.push_back(std::uint8_t(file.size()));
    r.push_back(std::uint8_t(file.size() >> 8));
    for (std::size_t i = 0; i < len; ++i) r.push_back(file.at(off + i));
    return r;
  }
};

struct Rig {
  Peer peer;
  ZtJournalReader reader;
  std::deque<Frame> inbox;  // replies not yet delivered
  std::vector<std::string> statuses;
  std::vector<ZtJournalState> back;
  int completed = 0, monthsListed = 0, daysListed = 0;
  std::size_t sent = 0;

  Rig() {
    ZtJournalReader::Events e;
    e.send = [this](const Frame& f) {
      ++sent;
      if (auto r = peer.answer(f)) inbox.push_back(*r);
    };
    e.status = [this](const std::string& s) { statuses.push_back(s); };
    e.monthsListed = [this] { ++monthsListed; };
    e.daysListed = [this] { ++daysListed; };
    e.fileComplete = [this] { ++completed; };
    e.controlsBack = [this](ZtJournalState s) { back.push_back(s); };
    reader.setEvents(e);
  }
  // Delivers the replies one by one (each may send the next request) until none is left.
  void pump() {
    while (!inbox.empty()) {
      const Frame r = inbox.front();
      inbox.pop_front();
      reader.receive(r);
    }
  }
  void ticks(int n) {
    for (int i = 0; i < n && reader.timerRunning(); ++i) {
      reader.tick();
      pump();
    }
  }
};

std::vector<std::uint8_t> numbered(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = std::uint8_t(i * 7 + i / 256);
  return v;
}

}  // namespace

TEST(JournalReader, MonthsDaysAndALongFileFromItsLast20480Bytes) {
  Rig rig;
  const auto longDay = numbered(20481);
  rig.peer.months[{2026, 11}][3] = numbered(65);
  rig.peer.months[{2026, 12}][1] = numbered(7);
  rig.peer.months[{2026, 12}][14] = longDay;
  rig.reader.start();
  rig.pump();
  ASSERT_EQ(rig.reader.state(), ZtJournalState::MonthsRead);
  ASSERT_EQ(rig.reader.months().size(), 2u);
  EXPECT_EQ(monthItemText(rig.reader.months()[1]), "Декабрь 2026");
  EXPECT_EQ(rig.statuses.back(), "Чтение месяцев закончено.  Доступно 2 месяца");
  EXPECT_FALSE(rig.reader.timerRunning());

  rig.reader.chooseMonth(1);
  rig.pump();
  ASSERT_EQ(rig.reader.state(), ZtJournalState::DaysRead);
  ASSERT_EQ(rig.reader.days().size(), 2u);
  EXPECT_EQ(rig.reader.days()[1].day, 14);
  EXPECT_EQ(rig.statuses.back(), "Чтение дней закончено. В месяце : Декабрь 2026 года. Доступно дней: 2");

  rig.reader.readDay(1);
  rig.pump();
  ASSERT_EQ(rig.completed, 1);
  EXPECT_EQ(rig.reader.recordCount(), 4096u);
  // The first part asked after the size starts at offset 1.
  const Frame& firstPart = rig.peer.seen[3];  // months, days, size, then the first part
  EXPECT_EQ(common::loadU16Le(firstPart.data() + 6), 1);
  EXPECT_EQ(firstPart[8], 64);
  EXPECT_TRUE(std::equal(rig.reader.data().begin(), rig.reader.data().end(), longDay.begin() + 1));
  EXPECT_EQ(rig.statuses.back(), "Чтение файла журнала закончено. Размер файла: 20481");

  // 65 bytes: two parts of 64 and 1; 7 bytes: one record.
  rig.reader.chooseMonth(0);
  rig.pump();
  rig.peer.seen.clear();
  rig.reader.readDay(0);
  rig.pump();
  ASSERT_EQ(rig.peer.seen.size(), 3u);
  EXPECT_EQ(rig.peer.seen[1][8], 64);
  EXPECT_EQ(rig.peer.seen[2][8], 1);
  EXPECT_EQ(rig.reader.recordCount(), 13u);
}

TEST(JournalReader, LossesRetriesAndGivingUp) {
  Rig rig;
  rig.peer.months[{2026, 12}][1] = numbered(130);
  rig.peer.dropNext = 1;
  rig.reader.start();
  EXPECT_EQ(rig.reader.state(), ZtJournalState::Months);
  rig.ticks(9);
  EXPECT_EQ(rig.sent, 1u) << "nine ticks after a request nothing is repeated";
  rig.ticks(1);
  EXPECT_EQ(rig.sent, 2u);
  EXPECT_EQ(rig.reader.state(), ZtJournalState::MonthsRead);

  // A part lost in the middle is asked again after ten ticks and the file still completes.
  rig.reader.chooseMonth(0);
  rig.pump();
  rig.reader.readDay(0);
  rig.peer.dropNext = 1;
  rig.pump();
  rig.ticks(10);
  EXPECT_EQ(rig.completed, 1);

  // Months: six requests, then the no-reply text; days and parts: five.
  Rig quiet;
  quiet.peer.silent = true;
  quiet.reader.start();
  quiet.ticks(200);
  EXPECT_EQ(quiet.sent, 6u);
  EXPECT_EQ(quiet.statuses.back(), "Нет ответа от устройства. Производилось чтение месяцев");
  EXPECT_EQ(quiet.reader.state(), ZtJournalState::Idle);

  Rig days;
  days.peer.months[{2026, 12}][1] = numbered(10);
  days.reader.start();
  days.pump();
  days.peer.silent = true;
  days.sent = 0;
  days.reader.chooseMonth(0);
  days.ticks(200);
  EXPECT_EQ(days.sent, 5u) << "a sixth day list request is never sent";
  EXPECT_EQ(days.statuses.back(), "Нет ответа от устройства. Производилось чтение дней");
  EXPECT_EQ(days.back, std::vector<ZtJournalState>{ZtJournalState::Days});
}

TEST(JournalReader, EscapeAndRepliesThatDoNotMatch) {
  Rig rig;
  rig.peer.months[{2026, 12}][1] = numbered(300);
  rig.reader.start();
  rig.pump();
  rig.reader.chooseMonth(0);
  rig.pump();
  rig.peer.silent = true;
  rig.reader.readDay(0);
  ASSERT_TRUE(rig.reader.escape());
  EXPECT_EQ(rig.reader.state(), ZtJournalState::Aborted);
  EXPECT_FALSE(rig.reader.timerRunning());
  EXPECT_EQ(rig.statuses.back(), "Запрос прерван нажатием клавиши \"ESC\"");
  EXPECT_EQ(rig.back.back(), ZtJournalState::File);
  // A late size reply changes nothing.
  rig.reader.receive(Frame{'0', 4, 0xEA, 0x07, 12, 1, 0, 0, 0, 44, 1});
  EXPECT_EQ(rig.reader.state(), ZtJournalState::Aborted);
  EXPECT_EQ(rig.reader.recordCount(), 0u);

  // Replies for another month, day or part, and short ones, are dropped while the request stands.
  rig.peer.silent = false;
  rig.reader.readDay(0);
  rig.inbox.clear();
  const std::size_t before = rig.statuses.size();
  rig.reader.receive(Frame{'0', 4, 0xEA, 0x07, 11, 1, 0, 0, 0, 44, 1});
  EXPECT_EQ(rig.statuses.back(), "Внутренняя ошибка: Receive_Info.принят незапрошенный месяц");
  rig.reader.receive(Frame{'0', 4, 0xEA, 0x07, 12, 2, 0, 0, 0, 44, 1});
  EXPECT_EQ(rig.statuses.back(), "Внутренняя ошибка: Receive_Info.принят незапрошенный день");
  rig.reader.receive(Frame{'0', 4, 0xEA, 0x07, 12, 1, 0, 0, 5, 44, 1});
  EXPECT_EQ(rig.statuses.back(), "Внутренняя ошибка: Receive_Info.принята незапрошенная часть");
  rig.reader.receive(Frame{'0', 4, 0xEA, 0x07, 12, 1, 0, 0});
  EXPECT_EQ(rig.statuses.size(), before + 3);
  EXPECT_EQ(rig.reader.state(), ZtJournalState::File);
  // A data reply shorter than the length it echoes is dropped.
  rig.reader.receive(Frame{'0', 4, 0xEA, 0x07, 12, 1, 0, 0, 0, 44, 1});
  rig.inbox.clear();
  Frame shortPart{'0', 4, 0xEA, 0x07, 12, 1, 0, 0, 64, 44, 1, 9, 9};
  rig.reader.receive(shortPart);
  EXPECT_EQ(rig.reader.progressPosition(), 0);
  // A day list reads 31 sizes or nothing.
  Rig days;
  days.peer.months[{2026, 12}][1] = numbered(10);
  days.reader.start();
  days.pump();
  days.peer.silent = true;
  days.reader.chooseMonth(0);
  Frame list{'0', 3, 0xEA, 0x07, 12};
  list.resize(5 + 60, 1);
  days.reader.receive(list);
  EXPECT_EQ(days.reader.state(), ZtJournalState::Days);
  list.assign(5 + 62, 0);
  list[0] = '0';
  list[1] = 3;
  list[2] = 0xEA;
  list[3] = 0x07;
  list[4] = 12;
  days.reader.receive(list);
  EXPECT_EQ(days.reader.state(), ZtJournalState::DaysRead);
  EXPECT_TRUE(days.reader.days().empty());
  EXPECT_EQ(days.statuses.back(), "Чтение дней закончено. В месяце : Декабрь 2026 года. Доступно дней: 0");
}

// ---- decoder ---------------------------------------------------------------------------------------------------

namespace {

struct Fixture {
  ZtConfigImage config;
  ZtModuleTable modules;
  ZtOneWireImage oneWire;
  ZtKeyOwnerCache keys;
  std::map<std::pair<std::uint8_t, std::uint16_t>, std::vector<std::uint8_t>> moduleConfigs;
  int configLoads = 0;
  std::vector<std::uint8_t> day;

  void rec(int h, int m, int s, int source, int event) {
    for (int b : {h, m, s, source, event}) day.push_back(std::uint8_t(b));
  }
  void data(std::initializer_list<int> bytes) {
    for (int b : bytes) day.push_back(std::uint8_t(b));
  }
  ZtJournalSources sources() {
    ZtJournalSources s;
    s.config = &config;
    s.modules = &modules;
    s.oneWire = &oneWire;
    s.keys = &keys;
    s.modelName = "ЦТ-73-1";
    s.moduleConfig = [this](std::uint8_t t, std::uint16_t n) -> std::optional<std::vector<std::uint8_t>> {
      ++configLoads;
      auto it = moduleConfigs.find({t, n});
      if (it == moduleConfigs.end()) return std::nullopt;
      return it->second;
    };
    return s;
  }
  void put(std::vector<std::uint8_t>& v, std::size_t off, const char* utf8) {
    const std::string t = common::utf8ToCp1251(utf8);
    std::copy(t.begin(), t.end(), v.begin() + std::ptrdiff_t(off));
  }
  Fixture() {
    config.analog[2].input = 2;
    config.analog[2].setName(common::utf8ToCp1251("Шлейф 3"));
    const std::string fire = common::utf8ToCp1251("Пожар");
    std::copy(fire.begin(), fire.end(), config.analog[2].alr_mes.begin());
    config.discrete[1].input = 1;
    config.discrete[1].setName(common::utf8ToCp1251("Дверь"));
    const std::string open = common::utf8ToCp1251("Дверь открыта"), closed = common::utf8ToCp1251("Дверь закрыта");
    std::copy(open.begin(), open.end(), config.discrete[1].mess0.begin());
    std::copy(closed.begin(), closed.end(), config.discrete[1].mess1.begin());
    auto entry = [](std::uint8_t type, std::uint16_t number, const char* label) {
      ZtModuleEntry e;
      e.type = type;
      e.number = number;
      const std::string t = common::utf8ToCp1251(label);
      std::copy(t.begin(), t.end(), e.label.begin());
      return e;
    };
    modules.setEntry(0, entry(22, 7, "Щит"));
    modules.setEntry(1, entry(23, 8, "Реле"));
    modules.setEntry(2, entry(25, 9, "Шкаф"));
    std::vector<std::uint8_t> c22(230, 0), c23(200, 0), c25(864, 0);
    put(c22, 46 * 1, "U_ввод");
    put(c23, 67, "Сирена");
    put(c25, 108 * 3, "Дверца");
    put(c25, 108 * 3 + 27, "Открыта дверца");
    put(c25, 108 * 3 + 67, "Закрыта дверца");
    c25[108 * 3 + 107] = 0;  // neither bit 0x02 nor 0x08
    moduleConfigs[{22, 7}] = c22;
    moduleConfigs[{23, 8}] = c23;
    moduleConfigs[{25, 9}] = c25;
    std::vector<std::uint8_t> cache(8 + 70, 0);
    cache[4] = 1;
    put(cache, 8, "Иванов");
    for (int i = 0; i < 8; ++i) cache[8 + 62 + i] = std::uint8_t(0x10 + i);
    keys.load(cache);
    std::array<std::uint8_t, kOneWireImageSize> ow{};
    const std::uint8_t id[8] = {40, 1, 2, 3, 4, 5, 6, 7};
    std::copy(id, id + 8, ow.begin() + kSensorIdsOffset + 10);  // sensor slot 1
    const std::string lbl = common::utf8ToCp1251("Склад");
    std::copy(lbl.begin(), lbl.end(), ow.begin() + kSensorRecordsOffset + kSensorRecordSize);
    oneWire.loadFromFile(ow);
  }
};

}  // namespace

TEST(JournalDecoder, ARowPerSourceKind) {
  Fixture f;
  f.rec(0, 0, 1, 2, 0x82);                    // analog input
  f.rec(0, 0, 2, 24, 0x85);                   // discrete input 1
  f.rec(0, 0, 3, 240, 0x84);                  // the controller
  f.rec(0xFF, 0, 0, 0, 0);                    // empty
  f.rec(0, 0, 4, 31, 0x90);                   // key, owner known
  f.data({0, 0x10, 0x11, 0x12, 0x13, 0, 0x14, 0x15, 0x16, 0x17});
  f.rec(0, 0, 5, 31, 0x91);                   // key attempt
  f.data({0, 1, 2, 3, 4, 0, 5, 6, 7, 8});
  f.rec(0, 0, 6, 32, 2);                      // ЦТ-086 parameter 1
  f.data({0, 22, 7, 0, 0, 0, 0, 1, 0x83, 0});
  f.rec(0, 0, 7, 32, 2);                      // ЦТ-086 link lost
  f.data({0, 22, 7, 0, 0xF0, 0, 0x88, 0, 0, 0});
  f.rec(0, 0, 8, 32, 2);                      // ЦТ-087 output 2 by the operator
  f.data({0, 23, 8, 0, 0x78, 0, 0x0F, 3, 0, 0});
  f.rec(0, 0, 9, 32, 2);                      // ЦТ-089 input 3 event 0x85
  f.data({0, 25, 9, 0, 2, 0, 0, 3, 0x85, 0});
  f.rec(0, 0, 10, 32, 4);                     // 1-Wire bus 1 sensor event of the labelled sensor
  f.data({0, 240, 1, 0, 0, 0, 40, 1, 2, 3, 0, 4, 5, 6, 7, 0, 1, 0x0F, 0, 0});
  f.rec(0, 0, 11, 32, 4);                     // 1-Wire bus 2: generic columns only
  f.data({0, 240, 2, 0, 0, 0, 40, 1, 2, 3, 0, 4, 5, 6, 7, 0, 0, 0x08, 0, 0});
  f.rec(0, 0, 12, 32, 1);                     // an unknown module type
  f.data({0, 99, 0x34, 0x12, 0});
  f.rec(0, 0, 13, 5, 0x86);                   // a key event from an analog source
  f.rec(0, 0, 14, 240, 0x05);                 // 0x05 from the controller itself
  f.rec(0, 0, 15, 24, 0x93);                  // 0x93 from a discrete input
  f.rec(0, 0, 16, 2, 0x93);                   // 0x93 from an analog input
  f.rec(0, 0, 17, 77, 0x07);                  // unknown source

  struct Want {
    const char* time;
    std::uint8_t cls;
    const char* source;
    const char* text;
  };
  const Want want[] = {
      {"00:00:01", 3, "Шлейф 3", "Выход за нижнюю аварийную границу"},
      {"00:00:02", 3, "Дверь", "Дверь открыта"},
      {"00:00:03", 1, "Системное сообщение", "Произведено включение платы"},
      {"00:00:04", 1, "iButton", "Владелец ключа: Иванов"},
      {"00:00:05", 2, "iButton", "Попытка НСД, ключ: 01 02 03 04 05 06 07 08"},
      {"00:00:06", 3, "Модуль ЦТ-086 идентификатор 7 Щит U_ввод", "Выход за верхнюю аварийную границу"},
      {"00:00:07", 3, "ЦТ-73-1", "Связь с модулем ЦТ-086 идентификатор 7 Щит потеряна"},
      {"00:00:08", 1, "Модуль ЦТ-087 №8 Реле", "Команда от оператора ПК: Выход \"Сирена\":включен"},
      {"00:00:09", 5, "Модуль ЦТ-089 идентификатор 9 Шкаф Дверца", "Открыта дверца"},
      {"00:00:10", 0, "Датчик температуры, идентификатор 401234567 на шине 1 метка Склад",
       "Нет связи с датчиком температуры"},
      {"00:00:11", 1, "Модуль или датчик температуры", ""},  // the class of the count byte 4
      {"00:00:12", 1, "Модуль ЦТ-??? №4660", ""},
      {"00:00:13", 2, "0x05", "Неизвестное событие: 0x86"},
      {"00:00:14", 1, "Системное сообщение", "Неизвестное событие: 0x05"},
      {"00:00:15", 0, "Дверь", "Неизвестное событие: 0x93"},
      {"00:00:16", 0, "Шлейф 3", "Пожар"},
      {"00:00:17", 1, "Неизвестный источник: 0x4D", "Произведено изменение конфигурации"},
  };
  auto s = f.sources();
  const auto rows = decodeJournalDay(f.day, f.day.size() / 5, s);
  ASSERT_EQ(rows.size(), std::size(want));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(want[i].time);
    EXPECT_EQ(rows[i].number, int(i + 1));
    EXPECT_EQ(rows[i].time, want[i].time);
    EXPECT_EQ(rows[i].source, want[i].source);
    EXPECT_EQ(rows[i].text, want[i].text);
    EXPECT_EQ(rows[i].cls, want[i].cls);
  }
  EXPECT_EQ(f.configLoads, 3) << "each module's configuration is read once per day";
}

TEST(JournalDecoder, BoundsAndUnknownKeys) {
  Fixture f;
  // Only empty records: no rows.
  std::vector<std::uint8_t> empty(50, 0xFF);
  auto s = f.sources();
  EXPECT_TRUE(decodeJournalDay(empty, 10, s).empty());
  // A key record cut by the end of the data read: one row "Неполная запись" and nothing after.
  f.rec(1, 2, 3, 240, 0x84);
  f.rec(1, 2, 4, 31, 0x86);
  f.data({0, 1, 2, 3, 4});
  auto rows = decodeJournalDay(f.day, f.day.size() / 5, s);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].text, "Неполная запись");
  // A source-32 record announcing more data records than are left.
  f.day.clear();
  f.rec(1, 2, 3, 32, 200);
  f.data({0, 22, 7, 0, 0});
  rows = decodeJournalDay(f.day, 1000, s);  // the count is held to the data
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text, "Неполная запись");
  // D[7] beyond the module's records and D[17] beyond a short descriptor give no configuration text.
  f.day.clear();
  f.rec(1, 2, 3, 32, 2);
  f.data({0, 25, 9, 0, 2, 0, 0, 8, 0x05, 0});
  f.rec(1, 2, 4, 32, 2);
  f.data({0, 22, 7, 0, 2, 0, 0, 1, 2, 3});
  rows = decodeJournalDay(f.day, f.day.size() / 5, s);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].text, "");
  EXPECT_EQ(rows[0].cls, 1);
  EXPECT_EQ(rows[1].text, "");
  // An unknown key owner, a missing cache.
  f.day.clear();
  f.rec(1, 2, 3, 31, 0x90);
  f.data({0, 9, 9, 9, 9, 0, 9, 9, 9, 9});
  s.keys = nullptr;
  rows = decodeJournalDay(f.day, 3, s);
  EXPECT_EQ(rows.at(0).text, "Владелец ключа неизвестен, ключ: 09 09 09 09 09 09 09 09");
  // A cache that announces more than 50 records yields its first 50.
  std::vector<std::uint8_t> cache(8 + 60 * 70, 0);
  cache[4] = 60;
  for (int i = 0; i < 60; ++i) cache[8 + std::size_t(i) * 70] = 'a';
  ZtKeyOwnerCache keys;
  keys.load(cache);
  EXPECT_EQ(keys.size(), 50u);
  EXPECT_EQ(journalClassWord(5), "ВКЛЮЧЕНИЕ ");
  EXPECT_EQ(journalClassWord(9), std::string(10, ' '));
}

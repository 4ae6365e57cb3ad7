/*
 * Checks the operator console's journal at two levels: the functions that turn an event code and
 * its four info bytes into Russian text, and the journal object that keeps rows in memory while
 * appending to a .log and a .csv file. The file tests share a fixture that supplies an empty
 * directory and a frozen clock, so whole files can be compared byte for byte after conversion from
 * CP1251. Limits and filters are set before the events they should affect, because adding an event
 * is what trims rows, rotates files and sets a new row's visibility.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "common/cp1251.h"
#include "common/file_util.h"
#include "dispatch/console/console_journal.h"

namespace {

using namespace dispatch::console;
namespace fs = std::filesystem;

// tm_mon counts from 0 and tm_year from 1900, so 11 and 126 give 14.12.26 in the expected lines.
std::tm journalFixedClock() {
  std::tm t{};
  t.tm_mday = 14;
  t.tm_mon = 11;
  t.tm_year = 126;
  t.tm_hour = 5;
  t.tm_min = 36;
  t.tm_sec = 57;
  return t;
}

std::string journalRead(const std::string& path) {
  const auto b = common::readWholeFile(path);
  return b ? common::cp1251ToUtf8(std::string(b->begin(), b->end())) : std::string("<none>");
}

class ConsoleJournalFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's files.
    dir = (fs::temp_directory_path() / ("console_journal_" + std::to_string(::getpid()))).string();
    fs::remove_all(dir);
    fs::create_directories(dir);
    j.setBase(dir + "/DSControl");
    j.setClock(journalFixedClock);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string dir;
  ConsoleJournal j;
};

TEST(ConsoleJournalTexts, TableAndPrefixes) {
  // The last byte selects the direction prefix, 2 for incoming and 1 for outgoing, but only for
  // some codes: 20 takes it, while 53 and 6 do not.
  const std::uint8_t in2[4] = {0, 0, 0, 2};
  const std::uint8_t port[4] = {4, 2, 7, 0};
  const std::uint8_t sub3[4] = {3, 0, 0, 0};
  const std::uint8_t out1[4] = {1, 2, 3, 1};
  struct Case { std::uint8_t code; const std::uint8_t* info; const char* text; };
  const Case cases[] = {
      {20, in2, "Входящий вызов. Соединение завершено "},
      {53, in2, "Пропущенный вызов "},
      {34, port, "Ошибка сети: все КИ заняты, порт 3. (4.2.7) "},
      {6, sub3, "Завершение вызова. Ошибка обработки команды ! "},
      {6, in2, "Ошибка обработки команды ! "},
      {46, out1, "Исходящий вызов. Нет маршрута (1.2.3) "},
      {16, out1, "Исходящий вызов. Поставлен на удержание "},
      {22, nullptr, "Телефон недоступен "},
      {1, nullptr, "Запуск модуля \"Управление ДС\" "},
      {0, nullptr, "Неизвестное событие "},
      {61, nullptr, "Неизвестное событие "},
      {51, out1, "Неизвестная ошибка "},
  };
  // The cast makes a failure print the code as a number, since a uint8_t would be streamed as a
  // character.
  for (const auto& c : cases) EXPECT_EQ(JournalEventText(c.code, c.info), c.text) << int(c.code);
  EXPECT_EQ(JournalEventText(19, nullptr, "Петров"), "Переадресация вызова: Петров ");
  const std::uint8_t on[4] = {1, 0, 0, 0};
  const auto fwd = MakeJournalRecord(journalFixedClock(), common::utf8ToCp1251("Иванов #20201"), 56, on);
  // For forwarding, the subscriber goes into the event text (column 4) and the name column stays
  // empty.
  EXPECT_EQ(fwd.texts[2], "");
  EXPECT_EQ(fwd.texts[4], "Включена переадресация. Номер: Иванов #20201 ");
}

TEST_F(ConsoleJournalFiles, LinesHeaderAndRows) {
  // Two rows, 100 MB, three files: the third event pushes code 23 out of memory, yet both files
  // keep all three lines.
  j.setLimits(2, 100, 3);
  j.AddJournalEvent(common::utf8ToCp1251("N #123"), 23);
  j.AddJournalEvent("0", 10);
  j.AddJournalEvent("0", 24);
  // Each filled column ends in its own space and a separator space follows; an empty name and
  // number leave only their separators, hence four spaces after the time.
  EXPECT_EQ(journalRead(dir + "/DSControl.log"),
            "14.12.26  05:36:57  N  123  Телефон доступен  \r\n"
            "14.12.26  05:36:57    Исходящий вызов. Соединение...  \r\n"
            "14.12.26  05:36:57    Телефон оператора недоступен  \r\n");
  EXPECT_EQ(journalRead(dir + "/DSControl.csv"),
            "Дата;Время;Имя;Номер;Событие; ;\r\n"
            "14.12.26 ;05:36:57 ;N ;123 ;Телефон доступен ;23\r\n"
            "14.12.26 ;05:36:57 ;;;Исходящий вызов. Соединение... ;10\r\n"
            "14.12.26 ;05:36:57 ;;;Телефон оператора недоступен ;24\r\n");
  ASSERT_EQ(j.rows().size(), 2u);
  EXPECT_EQ(j.rows()[0].code, 10);
  EXPECT_EQ(j.rows()[1].code, 24);

  ConsoleJournal big;
  big.setLimits(300, 100, 3);
  // After the limit drops to 100, the next event makes 301 rows and the oldest 201 go. Row 0 is
  // then i = 201, code 22, and row 98 is i = 299, code 60.
  for (int i = 0; i < 300; ++i) big.AddJournalEvent("0", std::uint8_t(1 + i % 60));
  big.setLimits(100, 100, 3);
  big.AddJournalEvent("0", 25);
  ASSERT_EQ(big.rows().size(), 100u);
  EXPECT_EQ(big.rows()[0].code, std::uint8_t(1 + 201 % 60));
  EXPECT_EQ(big.rows()[98].code, std::uint8_t(1 + 299 % 60));
  EXPECT_EQ(big.rows()[99].code, 25);
}

// With the master switch on, a row shows if its category is chosen, and choosing no category shows
// everything; with it off, the categories are ignored. Filtering only changes the visible flag, so
// rows stay in place.
TEST_F(ConsoleJournalFiles, Filters) {
  j.AddJournalEvent("0", 22);
  j.AddJournalEvent("0", 23);
  j.AddJournalEvent("0", 53);
  j.AddJournalEvent("0", 14);
  struct Case { bool master; std::array<bool, kCatCount> cats; std::vector<bool> visible; };
  const Case cases[] = {
      {true, {false, false, false, true, false}, {true, false, false, false}},
      {true, {false, false, true, false, false}, {false, true, false, false}},
      {true, {true, false, false, false, true}, {false, false, true, true}},
      {true, {}, {true, true, true, true}},
      {false, {true, true, true, true, true}, {true, true, true, true}},
  };
  for (const auto& c : cases) {
    j.setFilter(c.master, c.cats);
    // Rows already stored get their flags recomputed here, after the new filter is set.
    j.refilter();
    std::vector<bool> got;
    for (const auto& r : j.rows()) got.push_back(r.visible);
    EXPECT_EQ(got, c.visible);
  }
  // A new row is filtered as it arrives.
  j.setFilter(true, {false, false, false, true, false});
  j.AddJournalEvent("0", 24);
  EXPECT_TRUE(j.rows().back().visible);
  j.AddJournalEvent("0", 25);
  EXPECT_FALSE(j.rows().back().visible);
}

TEST_F(ConsoleJournalFiles, RotationKeepsCountFiles) {
  j.setLimits(300, 0, 3);  // every event past an empty file rotates
  // Each event lands in a file of its own: 23 in the current one, 22 in DSControl1, 21 in
  // DSControl2. Code 20 is dropped, as the count of 3 includes the current file.
  for (int i = 0; i < 4; ++i) j.AddJournalEvent("0", std::uint8_t(20 + i));
  EXPECT_NE(journalRead(dir + "/DSControl.log").find("Телефон доступен"), std::string::npos);
  EXPECT_NE(journalRead(dir + "/DSControl1.log").find("Телефон недоступен"), std::string::npos);
  EXPECT_NE(journalRead(dir + "/DSControl2.log").find("Конференция завершена"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir + "/DSControl3.log"));
  // The file begun by a rotation starts with the csv header.
  EXPECT_EQ(journalRead(dir + "/DSControl.csv").rfind("Дата;", 0), 0u);
  // rfind with position 0 can match only at the start of the text.
  EXPECT_EQ(journalRead(dir + "/DSControl2.csv").rfind("Дата;", 0), 0u);

  // A count of 1: the full file is removed and a new one begun.
  ConsoleJournal one;
  one.setBase(dir + "/One");
  one.setClock(journalFixedClock);
  one.setLimits(300, 0, 1);
  one.AddJournalEvent("0", 22);
  one.AddJournalEvent("0", 23);
  EXPECT_EQ(journalRead(dir + "/One.log"), "14.12.26  05:36:57    Телефон доступен  \r\n");
  EXPECT_FALSE(fs::exists(dir + "/One1.log"));

  // The limit is compared in 64 bits: 3000 MB does not wrap to a negative limit.
  ConsoleJournal wide;
  wide.setBase(dir + "/Wide");
  // 3000 MB exceeds 2,147,483,647 bytes; a limit wrapped to a negative value would make the second
  // event rotate and create Wide1.log.
  wide.setLimits(300, 3000, 3);
  wide.AddJournalEvent("0", 22);
  wide.AddJournalEvent("0", 23);
  EXPECT_FALSE(fs::exists(dir + "/Wide1.log"));
}

}  // namespace

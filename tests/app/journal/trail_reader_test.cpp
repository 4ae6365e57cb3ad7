// The log viewer: day files found below a profile's Event_logs folder by their names, read with the journal's
// decoder, and shown day by day in its window.
#include <gtest/gtest.h>

#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "app/journal/TfrmTrailReader.h"
#include "app/journal/event_journal.h"
#include "app/journal/trail_files.h"
#include "common/cp1251.h"

namespace fs = std::filesystem;

namespace {

// The folder name carries the process id, so test processes running side by side do not share
// files. Within one process every instance gets the same path, so only one may live at a time.
class TrailScratch {
 public:
  TrailScratch() {
    path = (fs::temp_directory_path() / ("linko_trail_" + std::to_string(::getpid()))).string();
    // Leftovers under a reused process id would show up as extra days in the listings, so the
    // folder is emptied first. Removing a path that does not exist is no error.
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TrailScratch() { fs::remove_all(path); }
  std::string path;
};

// The texts go through utf8ToCp1251 because the record's setters are given CP1251 bytes. The id is
// added to the time, so records 1 and 2 of a day are one second apart; that time is independent of
// the date the day file is stored under.
app::EventJournalRecord trailRecord(std::uint32_t id, const char* text) {
  app::EventJournalRecord r;
  r.deviceId = id;
  r.state = 3;
  r.time = 1765800000 + id;
  r.setModel(common::utf8ToCp1251("ЯХ-32"));
  r.setDevice(common::utf8ToCp1251("Узел 1"));
  r.setText(common::utf8ToCp1251(text));
  return r;
}

// std::tm counts years from 1900 and months from 0, so 2026, 12, 16 becomes 126, 11, 16. Ids
// restart at 1 on each call. A failed ASSERT leaves only this helper, which is why it returns
// void; the calling test goes on.
void storeTrailDay(const std::string& dir, int y, int m, int d, std::initializer_list<const char*> texts) {
  std::tm date{};
  date.tm_year = y - 1900;
  date.tm_mon = m - 1;
  date.tm_mday = d;
  std::uint32_t id = 1;
  for (const char* t : texts) ASSERT_TRUE(app::appendEventToDayFile(dir, trailRecord(id++, t), date).stored);
}

}  // namespace

// Year 0 in a case marks a name that must be refused. The accepted ones show that a leading zero
// is optional and that 29 February needs a leap year: 2024 passes, 2025 does not.
TEST(TrailDayNames, OnlyRealDatesOfTheJournalsLayout) {
  struct Case { const char* name; int y, m, d; };
  const Case cases[] = {
      {"2026/12/16.mag", 2026, 12, 16}, {"2024/2/29.mag", 2024, 2, 29}, {"2026/01/05.mag", 2026, 1, 5},
      {"2025/2/29.mag", 0, 0, 0},       {"2026/13/1.mag", 0, 0, 0},     {"2026/12/32.mag", 0, 0, 0},
      {"2026/12/0.mag", 0, 0, 0},       {"2026/12/16.mag.bad", 0, 0, 0}, {"2026/12/.mag", 0, 0, 0},
      {"2026/12/+1.mag", 0, 0, 0},      {"1969/1/1.mag", 0, 0, 0},       {"2026/12/16", 0, 0, 0},
      {"2026/12/1/6.mag", 0, 0, 0},     {"99999/1/1.mag", 0, 0, 0},      {"", 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto day = app::parseTrailDayName(c.name);
    // Fatal on a mismatch, so the dereferences below are reached only when a day was expected and
    // found.
    ASSERT_EQ(day.has_value(), c.y != 0);
    if (!day) continue;
    EXPECT_EQ(day->year, c.y);
    EXPECT_EQ(day->month, c.m);
    EXPECT_EQ(day->day, c.d);
  }
}

TEST(TrailDayNames, FolderListedNewestFirstAndTheProfileFolderFound) {
  TrailScratch s;
  const std::string logs = s.path + "/Event_logs";
  storeTrailDay(logs, 2026, 12, 15, {"Устройство недоступно"});
  storeTrailDay(logs, 2026, 11, 30, {"a"});
  storeTrailDay(logs, 2025, 12, 31, {"b"});
  // An ofstream creates no folders, so the month folder has to exist before the stray file is
  // written into it.
  fs::create_directories(logs + "/2026/12");
  std::ofstream(logs + "/2026/12/15.mag.bad") << "x";  // a file set aside by the journal
  std::ofstream(logs + "/notes.txt") << "x";
  // Of the five files only three have day names. The stored order 15.12.2026, 30.11.2026,
  // 31.12.2025 is already newest first, and the 2025 day comes last although its month and day are
  // the highest.
  const auto days = app::listTrailDays(logs);
  ASSERT_EQ(days.size(), 3u);
  EXPECT_EQ(days[0].month, 12);
  EXPECT_EQ(days[0].day, 15);
  EXPECT_EQ(days[1].month, 11);
  EXPECT_EQ(days[2].year, 2025);
  EXPECT_TRUE(app::listTrailDays(s.path + "/missing").empty());

  // Started by the program: the argument is the profile folder's name and the working folder the profile.
  EXPECT_EQ(app::trailEventLogDir("Net1", s.path), logs);
  // With the root as working folder, an absolute profile path must win over it and still get
  // Event_logs appended.
  EXPECT_EQ(app::trailEventLogDir(s.path, "/"), logs);  // a profile folder given by hand
}

TEST(TrailReaderWindow, ShowsTheNewestDayAndEveryDayOnChoice) {
  TrailScratch s;
  const std::string logs = s.path + "/Event_logs";
  storeTrailDay(logs, 2026, 12, 16, {"Устройство недоступно", "Связь восстановлена"});
  storeTrailDay(logs, 2026, 12, 14, {"Произведено квитирование событий"});
  fs::create_directories(logs + "/2026/12");
  // The name is a valid day but the content cannot be decoded, so the day is listed and fails only
  // when it is chosen.
  std::ofstream(logs + "/2026/12/13.mag") << "not a day file";

  app::TfrmTrailReader w(logs, QStringLiteral("Тестовая сеть"));
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Просмотр журнала - Тестовая сеть"));
  // Three days, the damaged one included: the list is built from names and opens no verdict on
  // content.
  ASSERT_EQ(w.days().size(), 3u);
  ASSERT_EQ(w.model()->rowCount(), 2);
  EXPECT_EQ(w.model()->data(w.model()->index(0, 5), Qt::DisplayRole).toString(), QStringLiteral("Устройство недоступно"));
  EXPECT_EQ(w.model()->data(w.model()->index(1, 3), Qt::DisplayRole).toString(), QStringLiteral("Узел 1"));
  EXPECT_EQ(w.lblStatus->text(), QStringLiteral("Записей: 2"));
  // The tree: 2026 > Декабрь > three days; choosing one shows its records.
  ASSERT_EQ(w.tvDays->topLevelItemCount(), 1);
  // Read only after the count above is asserted, since topLevelItem(0) is null for an empty tree.
  QTreeWidgetItem* month = w.tvDays->topLevelItem(0)->child(0);
  ASSERT_NE(month, nullptr);
  EXPECT_EQ(month->text(0), QStringLiteral("Декабрь"));
  ASSERT_EQ(month->childCount(), 3);
  EXPECT_EQ(month->child(1)->text(0), QStringLiteral("14.12.2026"));
  // Setting the current item in code emits the same change signal as a user's choice, so the table
  // is refilled before the next line runs.
  w.tvDays->setCurrentItem(month->child(1));
  ASSERT_EQ(w.model()->rowCount(), 1);
  EXPECT_EQ(w.model()->data(w.model()->index(0, 5), Qt::DisplayRole).toString(),
            QStringLiteral("Произведено квитирование событий"));
  // A damaged file: no records, the reason in the status line.
  w.tvDays->setCurrentItem(month->child(2));
  EXPECT_EQ(w.model()->rowCount(), 0);
  EXPECT_TRUE(w.lblStatus->text().startsWith(QStringLiteral("Файл журнала не прочитан")));
  // A day written meanwhile appears on "Обновить".
  storeTrailDay(logs, 2026, 12, 17, {"x"});
  // click() runs the connected slot before it returns. The damaged day was chosen and showed 0
  // rows; the single row afterwards shows that the refresh also moved the view on to a readable
  // day.
  w.btnRefresh->click();
  EXPECT_EQ(w.days().size(), 4u);
  EXPECT_EQ(w.model()->rowCount(), 1);
}

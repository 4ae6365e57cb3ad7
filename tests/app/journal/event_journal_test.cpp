// The event record, the journal ring, the day files and the event log window.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <set>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/journal/event_journal.h"
#include "app/journal/TwndEventLog.h"
#include "common/cp1251.h"
#include "common/file_util.h"

namespace fs = std::filesystem;
using app::EventJournalRecord;

namespace {

// std::tm counts years from 1900 and months from 0, so date(2024, 3, 7) yields tm_year 124, tm_mon
// 2 and tm_mday 7. The time of day and the weekday stay zero; use the result for its calendar date
// alone.
std::tm date(int y, int m, int d) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = m - 1;
  t.tm_mday = d;
  return t;
}

// A scratch folder that lives as long as the object. The destructor deletes the whole tree, so
// files in it must be read before the object leaves scope.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the generated name over the X characters, so the template has to be a
    // writable array and not a pointer to a literal.
    char tmpl[] = "/tmp/linko_journal_XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
  std::string path;
};

// Builds a filled-in record whose time and text the caller picks, so that records can be told
// apart after being stored and read back.
EventJournalRecord sample(std::uint32_t time, const char* text = "x") {
  EventJournalRecord r;
  r.deviceId = 7;
  r.state = 3;
  r.time = time;
  r.setDevice("dev");
  r.setModel("model");
  r.setText(text);
  return r;
}

// Resets the global journal around a test.
class Journal : public ::testing::Test {
 protected:
  void SetUp() override {
    // The journal is one global object: a record left by another test would be popped here first
    // and shift the expected order.
    app::eventJournal().ring.reset();
    app::eventJournal().hooks = {};
    // A fixed clock lets a test compare the record's time exactly.
    app::eventJournal().hooks.now = [] { return 1700000000u; };
    // The index 4 differs from the node id 42 used below, so a notification carrying the node id
    // in place of the table index would show up.
    app::eventJournal().hooks.deviceIndex = [](const common::DeviceRecord&) { return 4; };
  }
  // Test bodies install hooks that capture their locals by reference. Those locals are gone once
  // the body returns, so the hooks must be dropped before anything else pushes or pops.
  void TearDown() override {
    app::eventJournal().ring.reset();
    app::eventJournal().hooks = {};
  }
};

}  // namespace

TEST(EventRecord, FieldsAtTheirOffsets) {
  EventJournalRecord r = sample(0x11223344);
  // setText keeps the bytes it is given, so the caller converts to Windows-1251 first.
  // EventJournalPush, by contrast, is handed UTF-8 in the tests below.
  r.setText(common::utf8ToCp1251("Сеанс открыт"));
  r.deviceId = 0x0102;
  // The layout is packed: state at 4, time at 5 to 8, model at 81, device at 145 and text at 209.
  // The two name fields take 64 bytes each and the text 128, hence 209 + 128 = 337. Numbers are
  // little-endian, so id 0x0102 starts with 0x02 and time 0x11223344 with 0x44.
  auto b = app::encodeEventRecord(r);
  EXPECT_EQ(b.size(), 337u);
  EXPECT_EQ(b[0], 0x02);
  EXPECT_EQ(b[1], 0x01);
  EXPECT_EQ(b[4], 3);
  EXPECT_EQ(b[5], 0x44);
  EXPECT_EQ(b[8], 0x11);
  for (int i = 9; i < 81; ++i) ASSERT_EQ(b[std::size_t(i)], 0) << i;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[81])), "model");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[145])), "dev");
  EXPECT_EQ(b[209], std::uint8_t(common::utf8ToCp1251("С")[0])) << "the text is stored as given (Windows-1251)";
  EXPECT_EQ(b[336], 0);
  auto back = app::decodeEventRecord(b);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->deviceId, 0x0102u);
  EXPECT_EQ(back->time, 0x11223344u);
  EXPECT_EQ(common::cp1251ToUtf8(back->eventText()), "Сеанс открыт");
  // One byte less than a full record must be refused, not decoded in part.
  EXPECT_FALSE(app::decodeEventRecord(std::span<const std::uint8_t>(b.data(), 336)));
}

// A null device makes a system event: id 0, state 8, place "System", no model. A device event
// takes its id, state and name from the record and its model from the hook. Both texts come back
// out as Windows-1251.
TEST_F(Journal, SystemAndDeviceEventsAndTextCut) {
  std::vector<std::pair<int, int>> notified;
  app::eventJournal().hooks.eventArrived = [&](std::int32_t i, std::uint8_t s) { notified.emplace_back(i, s); };
  app::eventJournal().hooks.modelName = [](const common::DeviceRecord&) { return common::utf8ToCp1251("МОД-1"); };
  EXPECT_TRUE(app::EventJournalPush(nullptr, "Сеанс открыт"));
  common::DeviceRecord dev;
  dev.node_id = 42;
  dev.state = 5;
  dev.setName(common::utf8ToCp1251("Узел"));
  // Longer than the 128-byte text field: the first 127 characters are kept and the last byte
  // remains for the terminating zero.
  std::string longText(200, 'z');
  EXPECT_TRUE(app::EventJournalPush(&dev, longText));

  auto sys = app::EventJournalPop();
  ASSERT_TRUE(sys);
  EXPECT_EQ(sys->deviceId, 0u);
  EXPECT_EQ(sys->state, 8);
  EXPECT_EQ(sys->deviceText(), "System");
  EXPECT_EQ(sys->modelText(), "");
  EXPECT_EQ(sys->time, 1700000000u);
  EXPECT_EQ(common::cp1251ToUtf8(sys->eventText()), "Сеанс открыт");
  auto d = app::EventJournalPop();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->deviceId, 42u);
  EXPECT_EQ(d->state, 5);
  EXPECT_EQ(common::cp1251ToUtf8(d->deviceText()), "Узел");
  EXPECT_EQ(common::cp1251ToUtf8(d->modelText()), "МОД-1");
  EXPECT_EQ(d->eventText(), std::string(127, 'z'));
  EXPECT_FALSE(app::EventJournalPop());
  // The notification carries the device index and the state, in push order. The system event
  // reports index 0, the device event the 4 returned by the deviceIndex hook.
  EXPECT_EQ(notified, (std::vector<std::pair<int, int>>{{0, 8}, {4, 5}}));
}

TEST_F(Journal, RingHolds511AndDropsTheNext) {
  int notified = 0;
  app::eventJournal().hooks.eventArrived = [&](std::int32_t, std::uint8_t) { ++notified; };
  for (int i = 0; i < 511; ++i) ASSERT_TRUE(app::EventJournalPush(nullptr, std::to_string(i))) << i;
  EXPECT_FALSE(app::EventJournalPush(nullptr, "lost"));
  EXPECT_EQ(notified, 511) << "a dropped event notifies nobody";
  auto first = app::EventJournalPop();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->eventText(), "0");
  EXPECT_TRUE(app::EventJournalPush(nullptr, "after")) << "a pop frees one slot";
  // Starts at 1 for the record "0" popped above. The loop then adds "1" to "510" and "after", 511
  // more, which makes 512; "lost" must not be among them.
  int n = 1;
  std::string last;
  while (auto r = app::EventJournalPop()) {
    ++n;
    last = r->eventText();
  }
  EXPECT_EQ(n, 512);
  EXPECT_EQ(last, "after");
}

TEST_F(Journal, BalloonForWarningsAndAlarmsAtPop) {
  std::vector<std::string> balloons;
  app::eventJournal().hooks.showBalloon = [&](std::uint8_t, const std::string& t) { balloons.push_back(t); };
  app::eventJournal().hooks.modelName = [](const common::DeviceRecord&) { return std::string("M"); };
  common::DeviceRecord dev;
  dev.setName("N");
  // States 2 and 3 raise a balloon, 1 and 5 do not, so four events leave two texts of the form
  // "name - model : text".
  for (std::uint8_t s : {1, 2, 3, 5}) {
    dev.state = s;
    app::EventJournalPush(&dev, "t");
  }
  while (app::EventJournalPop()) {
  }
  EXPECT_EQ(balloons, (std::vector<std::string>{"N - M : t", "N - M : t"}));
}

TEST_F(Journal, PushesFromFourThreadsAllArriveOnce) {
  std::atomic<int> stored{0};
  std::vector<std::thread> threads;
  std::atomic<bool> go{false};
  // The start flag holds the threads back so that their pushes overlap. Texts are unique across
  // threads, as i stays below 1000: thread 3 writes "3000" to "3099". In all 400 records are
  // pushed, fewer than the 511 the ring holds, so it cannot fill even if the reader lags.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      while (!go.load()) {
      }
      for (int i = 0; i < 100; ++i)
        if (app::EventJournalPush(nullptr, std::to_string(t * 1000 + i))) stored.fetch_add(1);
    });
  go = true;
  std::set<std::string> seen;
  int popped = 0;
  while (popped < 400) {
    // Popping runs alongside the pushes. The way out below covers lost records: once all 400 are
    // stored and the ring is empty, nothing more can arrive, and waiting for 400 pops would never
    // end. Emptiness is read after the stored count, so a push that lands just after a failed pop
    // is still collected.
    if (auto r = app::EventJournalPop()) {
      seen.insert(r->eventText());
      ++popped;
    } else if (stored.load() == 400 && app::eventJournal().ring.empty()) {
      break;
    }
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(stored.load(), 400) << "the ring never filled up";
  // A record delivered twice would count towards popped but not enlarge the set, so the size
  // exposes duplicates as well as losses.
  EXPECT_EQ(seen.size(), 400u);
}

// ---- Day files --------------------------------------------------------------------------------------

TEST(DayFile, CreateAppendAndReopen) {
  TempDir dir;
  auto a = app::appendEventToDayFile(dir.path, sample(100, "one"), date(2024, 3, 7));
  ASSERT_TRUE(a.stored) << a.error;
  // Month and day are written without leading zeros: 2024/3/7.mag, not 2024/03/07.mag.
  EXPECT_EQ(a.path, dir.path + "/2024/3/7.mag");
  EXPECT_EQ(fs::file_size(a.path), 24u + 337u);
  auto b = app::appendEventToDayFile(dir.path, sample(200, "two"), date(2024, 3, 7));
  auto c = app::appendEventToDayFile(dir.path, sample(300, "three"), date(2024, 3, 7));
  ASSERT_TRUE(b.stored && c.stored);
  auto f = app::readDayFile(a.path);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->header.magic, 0x1002u);
  EXPECT_EQ(f->header.count, 3u);
  // The first time stays that of the record which created the file, while the last time and the
  // count move with each append.
  EXPECT_EQ(f->header.firstTime, 100u);
  EXPECT_EQ(f->header.lastTime, 300u);
  ASSERT_EQ(f->records.size(), 3u);
  EXPECT_EQ(f->records[2].eventText(), "three");
  auto bytes = common::readWholeFile(a.path);
  ASSERT_TRUE(bytes);
  // The last eight bytes of the 24-byte header stay zero after appends too.
  for (int i = 16; i < 24; ++i) EXPECT_EQ((*bytes)[std::size_t(i)], 0);
  // The next local day goes to its own file.
  auto next = app::appendEventToDayFile(dir.path, sample(400), date(2024, 3, 8));
  EXPECT_EQ(next.path, dir.path + "/2024/3/8.mag");
  EXPECT_EQ(app::readDayFile(next.path)->header.count, 1u);
  EXPECT_EQ(app::readDayFile(a.path)->header.count, 3u);
}

TEST(DayFile, BadShortOrOvercountedHeaderIsSetAsideAndANewFileStarted) {
  // Each entry breaks one check. The wrong-magic file has the exact size of one record, so its
  // size cannot be what rejects it. The last one has a valid magic, bytes 02 10 00 00, but claims
  // 5 records, which would need 24 + 5 * 337 = 1709 bytes where there are 24.
  struct Case {
    const char* why;
    std::vector<std::uint8_t> content;
  } cases[] = {
      {"wrong magic", std::vector<std::uint8_t>(24 + 337, 0xAB)},
      {"empty file", {}},
      {"short header", {0x02, 0x10, 0, 0, 1}},
      {"count beyond the file", {0x02, 0x10, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // A new folder per case keeps the ".bad" file of one case from affecting the name expected in
    // the next.
    TempDir dir;
    std::string path = app::dayFilePath(dir.path, 2024, 12, 31);
    ASSERT_TRUE(common::makeDirs(dir.path + "/2024/12"));
    ASSERT_TRUE(common::writeFileAtomic(path, std::span<const std::uint8_t>(c.content)));
    auto out = app::appendEventToDayFile(dir.path, sample(555), date(2024, 12, 31));
    ASSERT_TRUE(out.stored) << c.why << ": " << out.error;
    EXPECT_TRUE(out.setAside) << c.why;
    EXPECT_EQ(out.setAsidePath, path + ".bad") << c.why;
    auto kept = common::readWholeFile(out.setAsidePath);
    ASSERT_TRUE(kept) << c.why;
    EXPECT_EQ(*kept, c.content) << c.why << ": the damaged file is kept as it was";
    auto f = app::readDayFile(path);
    ASSERT_TRUE(f) << c.why;
    EXPECT_EQ(f->header.count, 1u);
    EXPECT_EQ(f->header.firstTime, 555u);
    EXPECT_EQ(f->header.lastTime, 555u);
  }
}

// The header's count, not the file size, decides where the next record goes: with one record
// counted, that is 24 + 337 = 361. Extra bytes past that point are tolerated, whereas a file too
// short for its count is set aside.
TEST(DayFile, ATornTailAfterTheCountedRecordsIsOverwritten) {
  TempDir dir;
  ASSERT_TRUE(app::appendEventToDayFile(dir.path, sample(1, "a"), date(2025, 1, 2)).stored);
  std::string path = app::dayFilePath(dir.path, 2025, 1, 2);
  {
    std::ofstream f(path, std::ios::binary | std::ios::app);
    f << "half a record";  // as left by an interrupted write
  }
  ASSERT_TRUE(app::appendEventToDayFile(dir.path, sample(2, "b"), date(2025, 1, 2)).stored);
  EXPECT_EQ(fs::file_size(path), 24u + 2 * 337u);
  auto f = app::readDayFile(path);
  ASSERT_EQ(f->records.size(), 2u);
  EXPECT_EQ(f->records[1].eventText(), "b");
}

TEST(DayFile, NoFolderMeansNotStored) {
  auto out = app::appendEventToDayFile("", sample(1), date(2025, 1, 1));
  EXPECT_FALSE(out.stored);
  // Directories cannot be created under /proc, even by root, so this fails whatever account runs
  // the test.
  auto blocked = app::appendEventToDayFile("/proc/linko_no_such_dir", sample(1), date(2025, 1, 1));
  EXPECT_FALSE(blocked.stored);
}

// ---- Window --------------------------------------------------------------------------------------

TEST(EventLogWindow, RowsNumberedColouredAndStored) {
  app::TwndEventLog w;
  std::vector<std::uint32_t> stored;
  // Replaces the store step, so no day file is written, and notes each record's time to show that
  // every added row is also handed on for storing.
  w.storeRecord = [&](const EventJournalRecord& r) {
    stored.push_back(r.time);
    return app::DayFileOutcome{};
  };
  auto* grid = w.findChild<QTableView*>("sgEvents");
  ASSERT_TRUE(grid);
  EXPECT_EQ(w.windowTitle(), "Журнал событий");
  auto* m = grid->model();
  for (int c = 0; c < 6; ++c)
    EXPECT_EQ(m->headerData(c, Qt::Horizontal).toString(),
              QStringList({"№", "Дата", "Время", "Место", "Устройство", "Событие"})[c]);

  std::time_t t = 1700000000;
  std::tm local{};
  // The expected date and time are computed in the machine's own time zone, so the test does not
  // depend on where it runs.
  localtime_r(&t, &local);
  EventJournalRecord sys;
  sys.state = 8;
  sys.time = std::uint32_t(t);
  sys.setDevice("System");
  sys.setText(common::utf8ToCp1251("Сеанс открыт"));
  w.AddEventRow(sys);
  // The three records differ in state alone, so any difference between their rows comes from the
  // state. In particular, "System" is translated for state 8 but left as it is for state 3.
  EventJournalRecord six = sys;
  six.state = 6;
  w.AddEventRow(six);
  EventJournalRecord alarm = sys;
  alarm.state = 3;
  w.AddEventRow(alarm);

  ASSERT_EQ(m->rowCount(), 3);
  EXPECT_EQ(m->index(0, 0).data().toString(), "1");
  EXPECT_EQ(m->index(1, 0).data().toString(), "2");
  EXPECT_EQ(m->index(0, 1).data().toString(),
            QString::asprintf("%02d.%02d.%04d", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900));
  EXPECT_EQ(m->index(0, 2).data().toString(),
            QString::asprintf("%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec));
  // A system event's place is stored as "System" and shown in Russian; the field of any other record as stored.
  EXPECT_EQ(m->index(0, 3).data().toString(), "Система");
  EXPECT_EQ(m->index(2, 3).data().toString(), "System");
  EXPECT_EQ(m->index(0, 5).data().toString(), "Сеанс открыт");
  EXPECT_EQ(m->index(0, 1).data(Qt::BackgroundRole).value<QColor>(), QColor(0xB9, 0xDC, 0xFF)) << "system colours";
  EXPECT_FALSE(m->index(1, 1).data(Qt::BackgroundRole).isValid()) << "state 6 keeps the grid's own colours";
  EXPECT_EQ(m->index(2, 3).data(Qt::BackgroundRole).value<QColor>(), QColor(0xFF, 0x80, 0x80)) << "alarm: light red";
  // The current row follows the newest event.
  EXPECT_EQ(grid->currentIndex().row(), 2);
  EXPECT_EQ(stored.size(), 3u);
}

TEST(EventLogWindow, TimerStepShowsOneEventPerTick) {
  // This test has no fixture to empty the global ring, so it does so itself; a leftover record
  // would be shown in place of "a".
  app::eventJournal().ring.reset();
  app::TwndEventLog w;
  w.storeRecord = [](const EventJournalRecord&) { return app::DayFileOutcome{}; };
  app::EventJournalPush(nullptr, "a");
  app::EventJournalPush(nullptr, "b");
  EXPECT_TRUE(app::EventJournalTimerStep(w));
  EXPECT_EQ(w.model()->rowCount(), 1);
  EXPECT_TRUE(app::EventJournalTimerStep(w));
  // The step returns true when it took an event and false on an empty ring, in which case no row
  // is added.
  EXPECT_FALSE(app::EventJournalTimerStep(w));
  EXPECT_EQ(w.model()->rowCount(), 2);
}

TEST(EventLogWindow, ClockRunsAndShowsTheTimeOnlyWhileShown) {
  app::TwndEventLog w;
  auto* clock = w.findChild<QTimer*>("tClock");
  auto* status = w.findChild<QStatusBar*>("StatusBar1");
  ASSERT_TRUE(clock && status);
  EXPECT_EQ(clock->interval(), 500);
  EXPECT_FALSE(clock->isActive());
  w.show();
  EXPECT_TRUE(clock->isActive());
  // No event loop runs between show() and this check, so the time must be set by showing the
  // window, not by the first 500 ms tick.
  EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(status->currentMessage()).hasMatch())
      << status->currentMessage().toStdString();
  w.hide();
  EXPECT_FALSE(clock->isActive());
}

TEST(EventLogWindow, VariantSubtract) {
  EXPECT_EQ(app::VariantSubtract("5", QVariant(1)).toLongLong(), 4);
  EXPECT_DOUBLE_EQ(app::VariantSubtract("2.5", QVariant(0.5)).toDouble(), 2.0);
  // Text that is not a number gives an invalid QVariant rather than zero. Spaces around a number
  // are accepted, and the right-hand side may itself be a string, as the next line shows.
  EXPECT_FALSE(app::VariantSubtract("abc", QVariant(1)).isValid());
  EXPECT_EQ(app::VariantSubtract(" 10 ", QVariant(QString("3"))).toDouble(), 7.0);
}

TEST(ErrorWindow, ShowsAFileAndCloses) {
  TempDir dir;
  std::string path = dir.path + "/log.txt";
  // The file is written in Windows-1251, so finding the Russian text in the memo proves that
  // loading converts it.
  ASSERT_TRUE(common::writeFileAtomic(path, common::utf8ToCp1251("строка 1\r\nстрока 2")));
  app::TwndError w;
  EXPECT_EQ(w.windowTitle(), "Протокол ошибок");
  ASSERT_TRUE(w.loadFile(path));
  EXPECT_TRUE(w.memoError->toPlainText().contains("строка 2"));
  // A missing file is reported through the return value.
  EXPECT_FALSE(w.loadFile(dir.path + "/none"));
  w.show();
  auto* b = w.findChild<QPushButton*>("Button1");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->text(), "Закрыть");
  // click() runs the connected slots before it returns, so visibility can be checked at once.
  b->click();
  EXPECT_FALSE(w.isVisible());
}

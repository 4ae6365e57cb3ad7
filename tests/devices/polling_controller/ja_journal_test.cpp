// The journal browser's requests and chunks, the day view's rows and texts, the acknowledgement machine with
// an answering and a silent controller, the poll-option limits and the small request frames.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "common/file_util.h"
#include "devices/polling_controller/ja_journal.h"
#include "devices/polling_controller/ja_options.h"

using namespace devices::ja;

namespace {

using JjBytes = std::vector<std::uint8_t>;

// Lays out a list reply: 0x30, the code, the number of items, two characters per item, then a
// 32-bit little-endian count. jjList(3, {"05"}, 7) gives 30 03 01 '0' '5' 07 00 00 00, nine bytes.
JjBytes jjList(std::uint8_t code, std::initializer_list<const char*> items, std::uint32_t count) {
  JjBytes r{0x30, code, std::uint8_t(items.size())};
  for (const char* i : items) r.insert(r.end(), {std::uint8_t(i[0]), std::uint8_t(i[1])});
  r.resize(r.size() + 4);
  common::storeU32Le(&r[r.size() - 4], count);
  return r;
}

// A controller that holds one day of `size` bytes; `stale` answers the second chunk with the first one's
// position once.
struct JjController {
  std::vector<std::uint8_t> file;
  bool stale = false;
  // Picks the reply by the request's second byte. Codes other than 1 to 4 fall into the chunk
  // branch, which reads a position from bytes 2 to 5 and a length from byte 6, so such a request
  // must hold at least seven bytes and ask for a range inside the file.
  JjBytes answer(const JjBytes& q) {
    switch (q[1]) {
      case 1: return jjList(1, {"24", "25"}, 7);
      case 2: return jjList(2, {"01", "12", "13"}, 7);
      case 3: return jjList(3, {"05"}, 7);
      case 4: {
        JjBytes r{0x30, 4, 0, 0, 0, 0, 0, 0, 0, 0};
        common::storeU32Le(&r[2], std::uint32_t(file.size()));
        common::storeU32Le(&r[6], 7);
        return r;
      }
      default: {
        std::uint32_t pos = common::loadU32Le(&q[2]);
        std::uint8_t len = q[6];
        // The position test lets the first chunk through, and clearing the flag lets the repeated
        // request get its true answer. The false answer copies 84 bytes from the start, so the
        // file must be at least that long.
        if (stale && pos > 0) {
          stale = false;
          pos = 0;
          len = 84;
        }
        JjBytes r{0x30, 5, 0, 0, 0, 0, len, 0};
        common::storeU32Le(&r[2], pos);
        r.insert(r.end(), file.begin() + pos, file.begin() + pos + len);
        return r;
      }
    }
  }
};

// Joins a browser to the simulated controller by way of `sent`. The send callback captures `this`,
// so the object must stay where it was built, and `sent` is declared before `b` so that it
// outlives the browser using it.
struct JjBrowserRun {
  std::vector<JjBytes> sent;
  JaJournalBrowser b{[this](const JjBytes& q) { sent.push_back(q); }};
  JjController ctl;
  void pump() {
    for (int i = 0; i < 2000 && b.running(); ++i) {
      // Requests are answered from the size taken before the tick, so one sent outside tick() gets
      // no answer until the browser repeats it. The inner loop rereads the size, so a request sent
      // while a reply is being handled is answered in the same pass.
      const std::size_t before = sent.size();
      b.tick();
      for (std::size_t k = before; k < sent.size(); ++k) b.handleReply(ctl.answer(sent[k]));
      // State 100 ends the pump even if running() still holds. The tests make their next choice
      // from there instead of spending the rest of the 2000 ticks.
      if (b.state() == 100) return;
    }
  }
};

// Builds a zeroed record with the time in bytes 3 to 5 and the kind in byte 27. The top bit of
// `hours` is the new mark: 0x8C is 0x80 plus 12, a new event at 12:05:06.
JaEventRecord jjEvent(std::uint8_t kind, std::uint8_t hours) {
  JaEventRecord r{};
  r[3] = hours;
  r[4] = 5;
  r[5] = 6;
  r[27] = kind;
  return r;
}

}  // namespace

TEST(JaJournalBrowse, ListsAndADayInChunks) {
  JjBrowserRun run;
  run.ctl.file.resize(100);
  // A byte's value is its own offset in the file, so a record shows where it was stored: byte 27
  // of record 2 must be 2 * 28 + 27 = 83.
  for (std::size_t i = 0; i < 100; ++i) run.ctl.file[i] = std::uint8_t(i);
  run.b.start();
  run.pump();
  ASSERT_EQ(run.b.years().size(), 2u);
  EXPECT_EQ(run.b.allDaysNewAlarms(), 7u);
  run.b.chooseYear(1);
  run.pump();
  EXPECT_EQ(run.sent.back(), (JjBytes{0x30, 2, '2', '5'}));
  ASSERT_EQ(run.b.months().size(), 3u);
  EXPECT_EQ(jaMonthName('0', '1'), "Январь");
  EXPECT_EQ(jaMonthName('1', '2'), "Декабрь");
  EXPECT_EQ(jaMonthName('1', '3'), "13");
  run.b.chooseMonth(0);
  run.pump();
  run.b.readDay(0);
  // Setting the flag before the pump is early enough, because the size reply and the chunk at
  // position 0 do not use it up. The request at position 84 is the first to meet it.
  run.ctl.stale = true;
  run.pump();
  ASSERT_TRUE(run.b.dayComplete());
  // size, chunk 84, the stale answer ignored and the chunk of 16 asked again after its time-out
  const JjBytes& last = run.sent.back();
  EXPECT_EQ(common::loadU32Le(&last[2]), 84u);
  EXPECT_EQ(last[6], 16);
  // Whole requests are compared, so the repeat must carry the same position 84 and length 16 as
  // the one that drew the stale answer.
  EXPECT_GE(std::count(run.sent.begin(), run.sent.end(), last), 2);
  // 100 bytes hold three whole records of 28, which is 84 bytes, and the 16 bytes left over make
  // no record.
  ASSERT_EQ(run.b.dayRecords().size(), 3u);
  EXPECT_EQ(run.b.dayRecords()[2][27], 83);
  EXPECT_EQ(run.b.position() + 16, 100u);
}

TEST(JaJournalBrowse, EmptyAndOversizedDays) {
  // The two ends of the size check: a day with no bytes, and one a single byte longer than the
  // browser's room for kJaDayRecords records.
  for (std::size_t size : {std::size_t(0), kJaDayRecords * kJaEventSize + 1}) {
    JjBrowserRun run;
    run.ctl.file.resize(size);
    run.b.start();
    run.pump();
    run.b.chooseYear(0);
    run.pump();
    run.b.chooseMonth(0);
    run.pump();
    run.b.readDay(0);
    run.pump();
    if (size == 0) {
      EXPECT_TRUE(run.b.dayComplete());
      // An empty day still costs one chunk request, with position 0 and length 0, and the
      // zero-length answer to it completes the day.
      EXPECT_EQ(run.sent.back(), (JjBytes{0x30, 5, 0, 0, 0, 0, 0}));
      EXPECT_TRUE(run.b.dayRecords().empty());
    } else {
      EXPECT_FALSE(run.b.dayComplete());
      EXPECT_FALSE(run.b.refusal().empty());
      EXPECT_EQ(run.sent.back()[1], 4);  // no chunk asked for
    }
  }
}

TEST(JaJournalBrowse, RowsTextsAndTheSavedDay) {
  std::vector<JaEventRecord> day{jjEvent(1, 0x8C), jjEvent(17, 0x8C), jjEvent(7, 1)};
  // Bytes 6 to 11 of a kind 7 record hold the date and time of the event it acknowledges: 1, 2,
  // 24, 10, 5, 0 must come out as 01.02.24 10:05:00 in cell 4.
  day[2][6] = 1, day[2][7] = 2, day[2][8] = 24, day[2][9] = 10, day[2][10] = 5, day[2][11] = 0;
  common::storeU16Le(&day[2][21], 1);
  std::memcpy(&day[2][12], "HOST", 4);
  std::uint32_t fresh = 0;
  const auto rows = jaDayRows(day, &fresh);
  EXPECT_EQ(fresh, 1u);  // kind 1 carries the bit but is no alarm to acknowledge
  EXPECT_EQ(rows[0].cells[1], "12:05:06");
  EXPECT_EQ(rows[0].cells[5], "   ");
  EXPECT_EQ(rows[1].cells[5], " ! ");
  EXPECT_EQ(rows[2].cells[2], "ПК-HOST");
  EXPECT_EQ(rows[2].cells[4], "Квитирование события: 01.02.24 10:05:00");
  // The kinds are taken from several number ranges, and the mapping is not one to one: 55 and 80
  // both give the LOS text for 4E1. A kind such as 200 gets the general alarm text.
  struct Text {
    std::uint8_t kind;
    const char* text;
  } texts[] = {{26, "Сух. контакт 3 - Авария"}, {55, "4E1 - LOS (Нет сигнала)"}, {69, "1E1 - AIS (Сигнал оповещения аварии)"},
               {80, "4E1 - LOS (Нет сигнала)"}, {103, "5E1 - AIS (Сигнал оповещения аварии)"},
               {138, "16E1 - LOS (Нет сигнала)"}, {35, "Авария"}, {139, "Переход на резервный поток"}, {200, "Авария"}};
  for (const auto& t : texts) EXPECT_EQ(jaEventText(jjEvent(t.kind, 0)), t.text) << int(t.kind);
  EXPECT_EQ(jaRowColour(44), JaRowColour::Warning);
  EXPECT_EQ(jaRowColour(6), JaRowColour::Offline);

  // The process id in the name keeps two test runs on one machine from writing to and deleting the
  // same directory.
  const auto dir = std::filesystem::temp_directory_path() / ("ja_day_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The slash, the backslash and the control character are dropped from the station's name,
  // leaving "abc", since they could not stand in a file name or would split it into directories.
  const std::string name = jaDayFileName({'0', '5'}, {'0', '1'}, {'2', '5'}, "a/b\\c\x01", {10, 0, 0, 200});
  EXPECT_EQ(name, "05.01.25_ЯА-09[abc][10.0.0.200]");
  const std::string text = jaDayText({rows[0], rows[1]}, {'0', '5'}, {'0', '1'}, {'2', '5'}, "JA", {10, 0, 0, 200});
  ASSERT_TRUE(jaSaveDayText((dir / common::utf8ToCp1251(name)).string(), text));
  EXPECT_FALSE(jaSaveDayText((dir / "no" / "such" / "x.txt").string(), text));
  const auto back = common::readWholeFile((dir / common::utf8ToCp1251(name)).string());
  ASSERT_TRUE(back);
  const std::string s(back->begin(), back->end());
  // Two of the line ends belong to the two rows passed in; the other six are the text's fixed
  // lines around them.
  EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 2 + 6);
  EXPECT_EQ(s.rfind(common::utf8ToCp1251(" Журнал событий - 05.01.25; ЯА-09 [JA], адрес: [10.0.0.200]"), 0), 0u);
  std::filesystem::remove_all(dir);
}

TEST(JaJournalBrowse, AcknowledgementsAnsweredAndSilent) {
  for (bool silent : {false, true}) {
    // Three of the four records carry the 0x80 bit. Record 1 lacks it, so it must be neither sent
    // nor counted, and the indexes sent are 0, 2, 3 and not a running number.
    std::vector<JaEventRecord> day{jjEvent(17, 0x81), jjEvent(1, 2), jjEvent(18, 0x83), jjEvent(19, 0x84)};
    std::vector<JjBytes> sent;
    JaAckMachine m([&](const JjBytes& q) { sent.push_back(q); }, "pc");
    m.ackDay(day);
    EXPECT_EQ(m.dayTotal(), 3u);
    for (int i = 0; i < 1000 && m.running(); ++i) {
      const std::size_t before = sent.size();
      m.tick();
      // The acknowledgement is one byte with no record number, so the machine can match it to a
      // record only by what it has sent and is waiting for.
      if (!silent && sent.size() > before) m.handleReply(JjBytes{0x31});
    }
    EXPECT_TRUE(m.progressClosed());
    if (!silent) {
      ASSERT_EQ(sent.size(), 3u);
      const std::uint32_t order[] = {0, 2, 3};
      for (int i = 0; i < 3; ++i) EXPECT_EQ(common::loadU32Le(&sent[std::size_t(i)][1]), order[i]);
      EXPECT_EQ(sent[0].size(), kJaAckSize);
      // The request is a code byte, a 32-bit record index and then the record, so byte 8 is the
      // record's hour byte, 0x81 with its top bit removed. The name starts behind the 28 record
      // bytes, at 5 + 28 = 33.
      EXPECT_EQ(sent[0][5 + 3], 0x01);  // the new bit cleared in the record sent
      EXPECT_EQ(sent[0][33], 'p');
      for (const auto& r : day) EXPECT_FALSE(jaIsNewAlarm(r));
      EXPECT_EQ(m.acknowledged(), 3u);
    } else {
      ASSERT_EQ(sent.size(), 12u);  // four tries of each, then the next
      EXPECT_EQ(common::loadU32Le(&sent[3][1]), 0u);
      EXPECT_EQ(common::loadU32Le(&sent[4][1]), 2u);
      // the run gives the unanswered records their new bit back
      EXPECT_TRUE(jaIsNewAlarm(day[0]));
      EXPECT_TRUE(jaIsNewAlarm(day[2]));
      EXPECT_TRUE(jaIsNewAlarm(day[3]));
    }
  }
  // A single acknowledgement nobody answers restores its bit.
  std::vector<JaEventRecord> day{jjEvent(17, 0x81)};
  int sends = 0;
  JaAckMachine one([&](const JjBytes&) { ++sends; }, "pc");
  one.ackOne(day, 0);
  // The bit goes down as soon as the acknowledgement starts, before an answer exists. That is why
  // the machine has to put it back once its fourth send has gone unanswered.
  EXPECT_FALSE(jaIsNewAlarm(day[0]));
  for (int i = 0; i < 1000 && one.running(); ++i) one.tick();
  EXPECT_EQ(sends, 4);
  EXPECT_TRUE(jaIsNewAlarm(day[0]));
}

// A controller whose answers come late: the answer to record 0's first send arrives after the resend, and the
// resend's answer arrives while record 2 waits; record 2's own sends are all lost. The late answer is record
// 0's, so record 2 stays new and record 3 is acknowledged by its own answer.
TEST(JaJournalBrowse, LateAnswerToAResentAcknowledgementIsNotTheNextRecords) {
  std::vector<JaEventRecord> day{jjEvent(17, 0x81), jjEvent(1, 2), jjEvent(18, 0x83), jjEvent(19, 0x84)};
  std::vector<std::pair<int, std::uint32_t>> pending;  // (tick the answer arrives, record it answers)
  std::map<std::uint32_t, int> sends;
  int now = 0;
  JaAckMachine m(
      [&](const JjBytes& q) {
        const std::uint32_t rec = common::loadU32Le(&q[1]);
        ++sends[rec];
        // Fifteen ticks is longer than one resend interval but shorter than two, so record 0 is
        // sent exactly twice and both answers are still on their way when the second send goes
        // out. A record 2 request adds nothing here, which makes it lost.
        if (rec == 0) pending.push_back({now + 15, rec});
        if (rec == 3) pending.push_back({now + 1, rec});
      },
      "pc");
  m.ackDay(day);
  std::vector<int> answered;
  for (; now < 2000 && m.running(); ++now) {
    m.tick();
    for (auto it = pending.begin(); it != pending.end();)
      if (it->first <= now) {
        // handleReply() tells whether the answer was accepted. The second answer for record 0
        // comes while record 2 waits and must be turned down, so the rows collected are 0 and 3.
        if (m.handleReply(JjBytes{0x31})) answered.push_back(m.lastRow());
        it = pending.erase(it);
      } else {
        ++it;
      }
  }
  EXPECT_TRUE(m.progressClosed());
  EXPECT_EQ(sends[0], 2);
  EXPECT_EQ(sends[2], 4);
  EXPECT_EQ(answered, (std::vector<int>{0, 3}));
  EXPECT_EQ(m.acknowledged(), 2u);
  EXPECT_FALSE(jaIsNewAlarm(day[0]));
  EXPECT_TRUE(jaIsNewAlarm(day[2]));
  EXPECT_FALSE(jaIsNewAlarm(day[3]));
}

TEST(JaJournalBrowse, OptionsTimeAndStatistics) {
  // The year travels as its distance from 2000, and the name fills a field of nine bytes padded
  // with zeros, which makes 16 bytes in all.
  EXPECT_EQ(jaDateTimeRequest({2024, 3, 5, 7, 8, 9}, "abc"),
            (JjBytes{3, 24, 3, 5, 7, 8, 9, 'a', 'b', 'c', 0, 0, 0, 0, 0, 0}));
  // 4294967297 is 2^32 + 1 and would turn into a valid 1 if cut to 32 bits, so the range has to be
  // judged on the full number. Leading zeros and outer blanks are accepted.
  struct Addr {
    const char* text;
    bool ok;
  } addrs[] = {{"10.0.0.5", true}, {"10.0.5", false}, {"10.0.0.256", false}, {"a.b.c.d", false}, {"010.000.000.005", true},
               {" 10.20.3.6 ", true}, {"10.0.0.300", false}, {"10.0.0.-1", false}, {"4294967297.0.0.5", false}};
  for (const auto& a : addrs) EXPECT_EQ(jaParseSourceAddress(a.text).has_value(), a.ok) << a.text;
  EXPECT_EQ(jaTimeSourceRequest(*jaParseSourceAddress("10.0.0.5")), (JjBytes{4, 2, 10, 0, 0, 5}));
  EXPECT_EQ(jaTimeSourceText(JjBytes{4, 1, 192, 168, 0, 200}), "192.168.0.200");
  EXPECT_EQ(jaTimeSourceText(JjBytes{4, 2, 1, 2, 3, 4}), "");
  EXPECT_EQ(jaSpin(JaSpin::IntervalUp, "abc"), 300);
  EXPECT_EQ(jaSpin(JaSpin::IntervalUp, "4995"), 5000);
  EXPECT_EQ(jaSpin(JaSpin::IntervalDown, "305"), 300);
  EXPECT_EQ(jaSpin(JaSpin::RetriesUp, "20"), 20);
  // Each field is pulled to its nearest limit: 6000 to 5000, 0 to 1 and 25 to 20. 5000 is 0x1388,
  // sent low byte first as 88 13.
  const auto o = jaClampPollOptions("6000", "0", "25");
  EXPECT_EQ(jaPollOptionsRequest(o), (JjBytes{0x33, 2, 0x88, 0x13, 1, 20, 0}));
  // The version word cannot be compared as one plain number: 0x0103 shows both items while the
  // larger 0x0702 shows neither, so the low byte has to weigh in before the high one.
  struct Gate {
    std::uint16_t v;
    bool menu, source;
  } gates[] = {{0x0801, true, false}, {0x0702, false, false}, {0x0103, true, true}, {0x0902, true, true},
               {0x0802, true, false}, {0x0503, true, true}};
  for (const auto& g : gates) {
    EXPECT_EQ(jaPollOptionsMenuShown(g.v), g.menu) << g.v;
    EXPECT_EQ(jaTimeSourceShown(g.v), g.source) << g.v;
  }
  JjBytes st(41, 0);
  st[0] = 16;
  st[3] = 1, st[4] = 2, st[5] = 3;
  // The mask takes bytes 17 to 20 and is printed from the highest byte down, so 0x80 in byte 20
  // becomes the first group and 0x01 in byte 17 the last. Two bits set give the count 02.
  st[17] = 0x01;
  st[20] = 0x80;
  auto t = jaStatsTexts(st);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->time, "         01:02:03");
  EXPECT_EQ(t->slavesMask, "[1000.0000] [0000.0000] [0000.0000] [0000.0001]");
  EXPECT_EQ(t->slavesCount, "02");
  EXPECT_EQ(t->crc, "          0   [  0.00%]");
  st[1] = 1;
  EXPECT_EQ(jaStatsTexts(st)->time, "       1.01:02:03");
  // Forty bytes of value 16 have the right first byte, so it is the length, one short of 41, that
  // gets the reply refused.
  EXPECT_FALSE(jaStatsTexts(JjBytes(40, 16)));
}

// The channel block's event log reader against a scripted block (loss, duplicates), the sort and the texts.
#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "devices/channel_block/yw_log_codec.h"

namespace {

using namespace devices::yw;

// A block that answers the log requests from its files; a filter may drop or duplicate its answers.
struct ScriptedLog {
  std::vector<std::string> names;
  std::map<std::string, std::vector<std::array<std::uint8_t, 5>>> files;
  std::string open;
  std::vector<std::vector<std::uint8_t>> sent;  // requests seen

  // Each answer starts with 0xF0 and the request's operation byte, followed by little-endian
  // 16-bit numbers. Operations 1 and 3 return one count, of names or of records. Operations 2 and
  // 4 echo the start and count, then append fixed-size items from offset 6: 16 bytes per name, 5
  // per record.
  std::vector<std::uint8_t> answer(const std::vector<std::uint8_t>& q) {
    std::vector<std::uint8_t> out{0xF0, q[1], 0, 0};
    if (q[1] == 1) common::storeU16Le(&out[2], std::uint16_t(names.size()));
    if (q[1] == 3) {
      // The name is read up to its first NUL, so the request has to carry one. It is kept in open
      // because the record requests of operation 4 hold only a range and rely on this earlier
      // step.
      open = std::string(reinterpret_cast<const char*>(&q[2]));
      common::storeU16Le(&out[2], std::uint16_t(files[open].size()));
    }
    if (q[1] == 2 || q[1] == 4) {
      const unsigned start = common::loadU16Le(&q[2]), count = common::loadU16Le(&q[4]);
      out.resize(6);
      common::storeU16Le(&out[2], std::uint16_t(start));
      common::storeU16Le(&out[4], std::uint16_t(count));
      for (unsigned i = start; i < start + count; ++i) {
        if (q[1] == 2) {
          // Short names are padded with zeros. A name of 16 or more characters fills the whole
          // field and leaves no terminator, which is the case the file list test needs.
          std::uint8_t n[16]{};
          std::copy_n(names[i].begin(), std::min<std::size_t>(names[i].size(), 16), n);
          out.insert(out.end(), n, n + 16);
        } else {
          const auto& r = files[open][i];
          out.insert(out.end(), r.begin(), r.end());
        }
      }
    }
    return out;
  }
};

// The lambdas capture this, so a Harness has to stay where it was built; a copy's callbacks would
// still use the first object.
struct Harness {
  YwLogReader reader;
  ScriptedLog peer;
  std::deque<std::vector<std::uint8_t>> inFlight;
  std::vector<std::pair<YwLogOp, YwLogEnd>> ends;
  std::function<int(int)> deliverCount = [](int) { return 1; };  // copies of the n-th answer delivered
  int answers = 0;
  Harness() {
    reader.send = [this](const std::vector<std::uint8_t>& q) {
      peer.sent.push_back(q);
      // The index counts requests sent, starting at 0, and includes repeats and those whose answer
      // is dropped. Answers are queued, not handed over here, so the reader is not entered again
      // from inside its own send.
      const int copies = deliverCount(answers++);
      for (int i = 0; i < copies; ++i) inFlight.push_back(peer.answer(q));
    };
    reader.finished = [this](YwLogOp op, YwLogEnd e) { ends.emplace_back(op, e); };
  }
  // Replies are drained before each tick, including those to requests that onReply itself sends,
  // so time passes only when nothing is waiting. The tick limit ends the loop if the reader never
  // finishes.
  void run(int ticks = 5000) {
    for (int t = 0; t < ticks && reader.running(); ++t) {
      while (!inFlight.empty()) {
        auto r = inFlight.front();
        inFlight.pop_front();
        reader.onReply(r);
      }
      reader.tick();
    }
  }
};

TEST(YwLogReader, FileListInPartsOfFive) {
  Harness h;
  for (int i = 0; i < 12; ++i) h.peer.names.push_back("F" + std::to_string(i));
  h.peer.names[3] = "A_NAME_LONGER_THAN_16";
  h.reader.start(YwLogOp::Files);
  h.run();
  ASSERT_EQ(h.ends.size(), 1u);
  EXPECT_EQ(h.ends[0].second, YwLogEnd::Done);
  EXPECT_EQ(h.reader.parts(), 3u);
  // One request for the count and three for the parts: 12 names split as 5, 5 and 2, so the last
  // one asks for 2 names from index 10.
  ASSERT_EQ(h.peer.sent.size(), 4u);
  EXPECT_EQ(h.peer.sent[3], (std::vector<std::uint8_t>{0xF0, 2, 10, 0, 2, 0}));
  const auto names = h.reader.fileNames();
  ASSERT_EQ(names.size(), 12u);
  EXPECT_EQ(names[3], "A_NAME_LONGER_T");  // 15 characters, no NUL needed
}

TEST(YwLogReader, RecordsWithLossAndDuplicates) {
  Harness h;
  auto& f = h.peer.files["LOG1"];
  // With 25 records the codes run from 1 to 25 without repeating, so a record that is missing,
  // doubled or out of place shows up in the final loop.
  for (unsigned i = 0; i < 25; ++i) f.push_back({std::uint8_t(i % 24), 0, 0, std::uint8_t(1 + i % 39), 0});
  // The second answer is lost, the third comes twice.
  h.deliverCount = [](int n) { return n == 1 ? 0 : n == 2 ? 2 : 1; };
  h.reader.start(YwLogOp::Records, "LOG1");
  h.run();
  ASSERT_EQ(h.ends.size(), 1u);
  EXPECT_EQ(h.ends[0].second, YwLogEnd::Done);
  // The part delivered twice must not be counted twice: the totals stay at 25 records and 3 parts.
  EXPECT_EQ(h.reader.received(), 25u);
  EXPECT_EQ(h.reader.parts(), 3u);
  const auto recs = h.reader.records();
  ASSERT_EQ(recs.size(), 25u);
  for (unsigned i = 0; i < 25; ++i) EXPECT_EQ(recs[i].code, 1 + i % 39) << i;
}

TEST(YwLogReader, NoReplyAfterSixSendsAndTheOtherEnds) {
  Harness h;
  h.deliverCount = [](int) { return 0; };
  h.reader.start(YwLogOp::Files);
  // The limit is raised so that the reader gives up by itself before the harness stops ticking.
  h.run(10000);
  EXPECT_EQ(h.peer.sent.size(), 6u);
  ASSERT_EQ(h.ends.size(), 1u);
  EXPECT_EQ(h.ends[0].second, YwLogEnd::NoReply);

  Harness none;
  none.reader.start(YwLogOp::Files);
  // A count of 0xFFFF ends the operation at once as NoLog, without a tick.
  none.reader.onReply(std::vector<std::uint8_t>{0xF0, 1, 0xFF, 0xFF});
  ASSERT_EQ(none.ends.size(), 1u);
  EXPECT_EQ(none.ends[0].second, YwLogEnd::NoLog);

  Harness c;
  c.deliverCount = [](int) { return 0; };
  c.reader.start(YwLogOp::Records, "X");
  c.reader.cancel();
  EXPECT_EQ(c.ends.at(0).second, YwLogEnd::Cancelled);
  // A reply of the wrong step or operation changes nothing.
  c.reader.onReply(std::vector<std::uint8_t>{0xF0, 3, 5, 0});
  EXPECT_FALSE(c.reader.running());
}

TEST(YwLogReader, RepliesAreBoundedByTheDatagram) {
  Harness h;
  h.deliverCount = [](int) { return 0; };
  h.reader.start(YwLogOp::Records, "L");
  h.reader.onReply(std::vector<std::uint8_t>{0xF0, 3, 4, 0});
  // Claims 10 records but carries one and a half.
  std::vector<std::uint8_t> part = {0xF0, 4, 0, 0, 10, 0, 1, 2, 3, 5, 0, 9, 9};
  // After the 6-byte header 7 bytes are left, which is one whole 5-byte record and 2 spare bytes.
  // Only the whole record may be taken, whatever the count field says.
  h.reader.onReply(part);
  EXPECT_EQ(h.reader.received(), 1u);
  EXPECT_EQ(h.reader.records()[0].code, 5);
}

TEST(YwLogSort, ClampedStableAndRows) {
  std::vector<YwLogRecord> r = {{10, 0, 0, 1, 0}, {25, 61, 70, 2, 1}, {9, 59, 59, 0, 2},
                                {10, 0, 0, 40, 3}, {10, 0, 0, 3, 4}, {1, 0, 0, 12, 5}};
  ywSortLogRecords(r);
  std::vector<std::uint32_t> order;
  for (auto& x : r) order.push_back(x.order);
  // 25:61:70 is clamped to 23:59:59 and goes last. The three records at 10:00:00 keep their
  // incoming order 0, 3, 4, which needs a stable sort.
  EXPECT_EQ(order, (std::vector<std::uint32_t>{5, 2, 0, 3, 4, 1}));
  EXPECT_EQ(r.back().hour, 23);
  EXPECT_EQ(r.back().minute, 59);
  YwConfigSet cfg;
  const auto names = ywLogEventNames(cfg);
  std::vector<std::uint16_t> codes;
  const auto rows = ywLogRows(r, names, &codes);
  ASSERT_EQ(rows.size(), 4u);  // codes 0 and 40 leave no rows
  EXPECT_EQ(rows[0].number, "1");
  EXPECT_EQ(rows[0].event, "Включение питания");
  EXPECT_EQ(rows[3].time, "23:59:59");
  // The codes run parallel to the rows: sorted they are 12, 0, 1, 40, 3, 2, and dropping 0 and 40
  // leaves these four.
  EXPECT_EQ(codes, (std::vector<std::uint16_t>{12, 1, 3, 2}));
  const std::uint8_t addr[4] = {10, 200, 1, 5};
  const std::string text = common::cp1251ToUtf8(ywLogSaveText("LOG1", "Блок", addr, rows));
  // Searching backwards from position 0 can match only at the start, so this checks the heading as
  // a prefix.
  EXPECT_EQ(text.rfind(" Журнал событий - LOG1 ЯШ-61 [Блок], адрес: [10.200.1.5]\r\n\r\n", 0), 0u);
  EXPECT_NE(text.find("   1 | 01:00:00 | Включение питания\r\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  EXPECT_NE(text.substr(text.size() - 4), "\r\n\r\n");  // the last data row ends the file
}

}  // namespace

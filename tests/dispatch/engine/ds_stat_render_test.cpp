// The statistics listings as text: every code table, the message and channel counters, the call history in
// both walk orders, the trace kinds and the route table, against texts written out by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "dispatch/engine/ds_stat_render.h"

namespace {

using namespace dispatch::engine;

// The renderers depend on two process-wide settings, the time zone and the number of digits. SetUp
// fixes both, so expected dates and numbers don't depend on the machine or on the test that ran
// before.
class DsStatRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    // The C library may keep using the old zone until tzset reads TZ again.
    tzset();
    setDsNumDigits(5);
  }
  // The route table test switches to eleven digits; this puts five back even if that test stops at
  // a failed ASSERT.
  void TearDown() override { setDsNumDigits(5); }
};

// Gives the text of one call event with up to three argument bytes; those left out count as 0.
std::string dsrtCall(std::uint8_t code, std::uint8_t a0 = 0, std::uint8_t a1 = 0, std::uint8_t a2 = 0) {
  const std::uint8_t a[3] = {a0, a1, a2};
  std::string s;
  DsCallEventText(code, a, s);
  return s;
}

TEST_F(DsStatRenderTest, CallEventTextsOfEveryCode) {
  struct Case {
    std::uint8_t code, a0, a1, a2;
    const char* text;
  };
  // Group and port arguments count from 0 and are shown plus one: code 4 with a1 = 2 is group 3,
  // code 6 with a0 = 1 is port 2. The access mask is hex. Codes in the gaps, such as 19, 27 to 50
  // and 57, show their number. For code 18, a0 picks one of three texts, and code 20 names the
  // channel states 0 and 12 but prints 13 and 200 as numbers.
  const Case cases[] = {
      {1, 0, 0, 0, "  <--- ВЫЗОВ --->"},
      {1, 4, 0, 0, "  <--- ВЫЗОВ ---> \"Групповой\""},
      {1, 5, 0, 0, "  <--- ВЫЗОВ ---> \"Оповещение\""},
      {1, 6, 0, 0, "  <--- ВЫЗОВ ---> \"Конференция\""},
      {1, 7, 0, 0, "  <--- ВЫЗОВ --->"},
      {2, 0, 0, 0, "линия не свободна"},
      {3, 0, 0, 0, "нет маршрута"},
      {4, 0x1f, 2, 0, "нет доступа к группе (группа 3, маска доступа 1f)"},
      {5, 0, 0, 0, "нет свободного канала"},
      {6, 1, 0, 0, "нет свободного КИ, порт 2."},
      {7, 0, 0, 0, "ошибка передачи запроса соединения"},
      {8, 9, 0, 0, "таймаут (state: 9)"},
      {9, 0, 0, 0, "время истекло"},
      {10, 3, 4, 0, "завершено удаленной стороной (3, state=4)"},
      {11, 5, 0, 0, "завершено (state=5)"},
      {12, 0x23, 7, 0, "принята ошибка 0x23  \"Connect\" - ТА занят , хост 7"},
      {13, 0, 0, 0, "ТА занят"},
      {14, 0, 9, 0, "затребованный КИ занят , порт 1, Ки 9."},
      {15, 0, 0, 0, "код управления набран с радиотракта"},
      {16, 0, 0, 0, "успешно"},
      {17, 0, 0, 0, "неудачно"},
      {18, 0, 3, 0, "поставлен на удержание, 0 3"},
      {18, 2, 3, 0, "в начало очереди удержания, 2 3"},
      {18, 1, 3, 0, "снят с удержания, 1 3"},
      {19, 0, 0, 0, "неизвестно (19)"},
      {20, 0, 12, 0, "ch state    close ->  connect "},
      {20, 13, 200, 0, "ch state 13 -> 200 "},
      {21, 1, 0, 0, "hold, to_end=1"},
      {22, 1, 2, 3, "re-hold err, handset=1, ch_null=2, holdhead_null=3"},
      {23, 4, 0, 0, "request hold, 4"},
      {24, 1, 2, 0, "HANDSET CHANGE, param=1, HANDSET=2"},
      {25, 6, 0, 0, "MICACK, param=6"},
      {26, 0, 0, 0, "hold up OK"},
      {26, 1, 0, 0, "hold up ERROR"},
      {27, 0, 0, 0, "неизвестно (27)"},
      {50, 0, 0, 0, "неизвестно (50)"},
      {51, 1, 2, 0, "ts get free 1.2 "},
      {52, 1, 2, 0, "ts get free error 1.2 "},
      {53, 1, 2, 3, "ts get 1.2 refcnt=3"},
      {54, 1, 2, 0, "ts get error 1.2 "},
      {55, 1, 2, 3, "ts put 1.2 3"},
      {56, 1, 2, 3, "ts ref 1.2 3"},
      {57, 0, 0, 0, "неизвестно (57)"},
      {0, 0, 0, 0, "неизвестно (0)"},
      {255, 0, 0, 0, "неизвестно (255)"},
  };
  for (const Case& c : cases) EXPECT_EQ(dsrtCall(c.code, c.a0, c.a1, c.a2), c.text) << int(c.code);
}

TEST_F(DsStatRenderTest, ErrorByteStagesAndReasons) {
  struct Case {
    std::uint8_t err;
    const char *stage, *reason;
  };
  // The low four bits are the stage and the high four the reason, so 0x87 is stage 7, "Call", with
  // reason 0x80, "state error". An unknown stage prints its number (8 for 0x78), while an unknown
  // reason prints its value in place, not shifted down: 0x70 gives 112 and 0xA0 gives 160.
  const Case cases[] = {
      {0x11, "  \"Open\" - ", "линия не свободна "}, {0x22, "  \"Ring\" - ", "ТА занят "},
      {0x33, "  \"Connect\" - ", "нет свободного канала "}, {0x44, "  \"Keep\" - ", "затребованный КИ занят "},
      {0x55, "  \"Close\" - ", "нет свободного КИ "}, {0x66, "  \"Merge\" - ", "нет канала "},
      {0x87, "  \"Call\" - ", "state error "}, {0x90, "  0", "no route "},
      {0x78, "  8", "  112"}, {0xAF, "  15", "  160"}, {0x01, "  \"Open\" - ", "  0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DsErrorStageText(c.err), c.stage) << int(c.err);
    EXPECT_EQ(DsErrorReasonText(c.err), c.reason) << int(c.err);
  }
}

TEST_F(DsStatRenderTest, MessageIdsAndChannelEvents) {
  const char* names[] = {"DS_ID_OPEN_REQ", "DS_ID_OPEN_ACK", "DS_ID_RING_REQ", "DS_ID_RING_ACK", "DS_ID_CON_REQ",
                         "DS_ID_CON_ACK", "DS_ID_KEEP_REQ", "DS_ID_KEEP_ACK", "DS_ID_CLOSE_REQ", "DS_ID_CLOSE_ACK",
                         "DS_ID_ERR", "DS_ID_MERGE_REQ", "DS_ID_MERGE_ACK", "DS_ID_MERGEDONE_REQ",
                         "DS_ID_MERGEDONE_ACK", "DS_ID_KEEP1_REQ", "DS_ID_KEEP1_ACK", "DS_ID_ERREXT", "DS_ID_CALL_REQ",
                         "DS_ID_CALL_ACK", "DS_ID_DSNET", "DS_ID_VCALL_REQ", "DS_ID_VCALL_ACK", "DS_ID_EXTEN_REQ",
                         "DS_ID_EXTEN_ACK", "DS_ID_MIC_REQ", "DS_ID_MIC_ACK", "DS_ID_AFRWRD_REQ"};
  // Message ids start at 1, so id 1 is names[0] and id 28 is the last entry; id 0 has no name and
  // gives an empty text.
  for (int id = 1; id <= 28; ++id) EXPECT_EQ(DsMessageIdName(std::uint8_t(id)), names[id - 1]);
  EXPECT_EQ(DsMessageIdName(0), "");
  // Four different values show which byte goes where: "4.1 43.3" is a[3].a[0] followed by
  // a[1].a[2]. 0x2b is 43 in decimal, so a hex field can be told from a decimal one.
  const std::uint8_t a[4] = {1, 0x2b, 3, 4};
  struct Case {
    std::uint8_t id;
    const char* text;
  };
  // The id decides which details follow the addresses. Id 29 has no name but still lists its
  // options, while 40 and 41 print the addresses alone.
  const Case cases[] = {
      {1, "DS_ID_OPEN_REQ 4.1 43.3 options=0x2b "},
      {12, "DS_ID_MERGE_REQ 4.1 43.3 ts1=1, ts2=43, con2=3 "},
      {18, "DS_ID_ERREXT 4.1 43.3 iderr=0x2b "},
      {21, "DS_ID_DSNET 4.1 43.3 "},
      {28, "DS_ID_AFRWRD_REQ 4.1 43.3 options=0x2b "},
      {29, " 4.1 43.3 options=0x2b "},
      {40, " 4.1 43.3 "},
      {41, " 4.1 43.3 "},
  };
  for (const Case& c : cases) {
    std::string s;
    DsTraceMessageText(c.id, a, s);
    EXPECT_EQ(s, c.text) << int(c.id);
  }
  // Channel events read the same bytes in another way: a[0] is the number after #, a[1] the total
  // or the head, and a[2] the reference count. An unknown event gives an empty text, not a number.
  const Case channel[] = {
      {1, "CH_GETFREE     #1, total=43 "},
      {2, "CH_GETFREE_ERR total=43 "},
      {3, "CH_PUT         #1, total=43 "},
      {4, "CH_SUBCH_DEL   #1, head#43, headrefcnt=3 "},
      {5, "CH_SUBCH_ADD   #1, head#43, headrefcnt=3 "},
      {6, ""},
  };
  for (const Case& c : channel) {
    std::string s;
    DsTraceChannelText(c.id, a, s);
    EXPECT_EQ(s, c.text) << int(c.id);
  }
}

// Writes a 16-bit counter low byte first, the order in which the node's counter areas are read.
void dsrtSetU16(std::uint8_t* p, unsigned v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}

TEST_F(DsStatRenderTest, MessageCountersPerPortWithTheLoopOnTheLast) {
  DsNode node;
  DsLines out;
  // A node without port items still gets the separator line, and nothing else.
  DsStatRender(out, {}, node, 5);
  EXPECT_EQ(out, DsLines{"=============="});
  node.port_item_count = 3;
  // Each port has 21 sent counters from byte 8 and 21 received ones from byte 58: seven messages
  // with req, ack and err. The sent values 100 * p + i differ in every cell, so a wrong port or
  // offset shows at once; 65535 is the widest value a column must hold.
  for (int p = 0; p < 3; ++p)
    for (int i = 0; i < 21; ++i) {
      dsrtSetU16(node.port_items[p].data() + 8 + 2 * i, unsigned(100 * p + i));
      dsrtSetU16(node.port_items[p].data() + 58 + 2 * i, 65535);
    }
  out.clear();
  DsStatRender(out, {}, node, 5);
  ASSERT_EQ(out.size(), 1u + 3 * 15);
  EXPECT_EQ(out[1], "  port1:");
  EXPECT_EQ(out[2], "   send  open     req:0         ack:1         err:2    ");
  EXPECT_EQ(out[3], "         ring     req:3         ack:4         err:5    ");
  EXPECT_EQ(out[8], "         close    req:18        ack:19        err:20   ");
  EXPECT_EQ(out[9], "   recv  open     req:65535     ack:65535     err:65535");
  EXPECT_EQ(out[13], "         con      req:65535     ack:65535     err:65535");
  EXPECT_EQ(out[16], "  port2:");
  // The loop mark goes to the last of the ports held, here the third; its first sent row holds
  // 200, 201 and 202.
  EXPECT_EQ(out[31], "  port3 (петля):");
  EXPECT_EQ(out[32], "   send  open     req:200       ack:201       err:202  ");
}

TEST_F(DsStatRenderTest, ChannelCountersInTheirOrder) {
  DsNode node;
  // Word i holds i + 1, so a printed value minus one is the index of its counter: "err: 2" comes
  // from word 1 and "connect: 17" from word 16. The listing follows its own order, not the stored
  // one.
  for (int i = 0; i < 17; ++i) dsrtSetU16(node.channel_counters.data() + 2 * i, unsigned(i + 1));
  DsLines out;
  DsStatRender(out, {true, false, 2}, node, 5);
  const DsLines want = {"===========",
                        "        use: 1       head: 3      subch: 4",
                        "        err: 2",
                        "       used: 6",
                        "       open: 9",
                        "    opening: 8",
                        "       ring: 11",
                        "    ringing: 10",
                        "       call: 14",
                        "      vcall: 15",
                        "    calling: 12",
                        "   vcalling: 13",
                        "    connect: 17",
                        " connecting: 16",
                        "      close: 5",
                        "    closing: 7"};
  EXPECT_EQ(out, want);
}

// A history record: direction, event, calling and called number (5 digits), arguments, time.
std::array<std::uint8_t, 24> dsrtHistory(std::uint8_t seq, std::uint8_t dir, std::uint8_t event, const char* from,
                                         const char* to, std::uint32_t time = 0) {
  std::array<std::uint8_t, 24> r{};
  r[0] = seq;
  r[1] = dir;
  r[2] = event;
  phone_number_t a, b;
  ds_number_to_bcd(std::string(" ") + from, a);
  ds_number_to_bcd(std::string(" ") + to, b);
  // The calling number starts at byte 4 and the called one at byte 10.
  std::copy(a.begin(), a.end(), r.begin() + 4);
  std::copy(b.begin(), b.end(), r.begin() + 10);
  // Byte 18 is the number in angle brackets, so these records are listed with <007>.
  r[18] = 7;
  // The time has its high byte first, unlike the 16-bit counters of the node.
  r[20] = std::uint8_t(time >> 24);
  r[21] = std::uint8_t(time >> 16);
  r[22] = std::uint8_t(time >> 8);
  r[23] = std::uint8_t(time);
  return r;
}

TEST_F(DsStatRenderTest, HistoryWalksByVersionAndDatesFromTheTimedRecords) {
  DsNode node;
  node.records[0] = dsrtHistory(1, 2, 16, "20201", "10101", 1600000000);
  // Direction 0 marks the slot as empty. It is passed over although its event and numbers are
  // filled in and record_count includes it.
  node.records[1] = dsrtHistory(2, 0, 16, "20201", "10101");  // an empty slot
  node.records[2] = dsrtHistory(3, 1, 13, "10101", "20201", 1600000061);
  node.record_count = 3;
  const DsStatView view{false, true, 3};
  struct Case {
    std::uint16_t version;
    DsLines lines;
  };
  // The versions stand on both sides of each change: up to 0x0304 the walk goes from the first
  // record, from 0x0305 on it goes from the last, and from 0x030E on each line also has its date.
  // An incoming call puts the called number first, so a call from 10101 to 20201 reads "20201 <--
  // 10101".
  const Case cases[] = {
      {0x0304,
       {"===========", ": 001: <007> исходящий: 20201 --> 10101  - успешно",
        ": 003: <007> входящий:  20201 <-- 10101  - ТА занят"}},
      {0x0305,
       {"===========", ": 003: <007> входящий:  20201 <-- 10101  - ТА занят",
        ": 001: <007> исходящий: 20201 --> 10101  - успешно"}},
      {0x030D,
       {"===========", ": 003: <007> входящий:  20201 <-- 10101  - ТА занят",
        ": 001: <007> исходящий: 20201 --> 10101  - успешно"}},
      {0x030E,
       {"===========", "13.09.2020 12:27:41 |  003: <007> входящий:  20201 <-- 10101  - ТА занят",
        "13.09.2020 12:26:40 |  001: <007> исходящий: 20201 --> 10101  - успешно"}},
  };
  for (const Case& c : cases) {
    // The version sits in header bytes 17 and 18, low byte first; the renderer takes it from there
    // to choose the walk and the dates.
    node.ds_header[17] = std::uint8_t(c.version);
    node.ds_header[18] = std::uint8_t(c.version >> 8);
    DsLines out;
    DsStatRender(out, view, node, 5);
    EXPECT_EQ(out, c.lines) << c.version;
  }
  node.record_count = 0;
  DsLines out;
  DsStatRender(out, view, node, 5);
  EXPECT_EQ(out, DsLines{"==========="});
}

// A trace record of 20 bytes (5-digit numbers in 3 bytes each).
std::vector<std::uint8_t> dsrtTrace(std::uint8_t kind, std::uint8_t sub, std::array<std::uint8_t, 5> a,
                                    std::uint8_t interval = 255) {
  std::vector<std::uint8_t> r(20, 0);
  r[0] = 9;
  const std::uint32_t t = 1600000000;
  r[1] = std::uint8_t(t >> 24);
  r[2] = std::uint8_t(t >> 16);
  r[3] = std::uint8_t(t >> 8);
  r[4] = std::uint8_t(t);
  r[5] = interval;
  r[6] = kind;
  r[7] = sub;
  // The arguments fill bytes 8 to 12. The fifth is also the number in angle brackets, so a 5 there
  // gives <005>.
  std::copy(a.begin(), a.end(), r.begin() + 8);
  // Five digits sit at the right end of three bytes, two to a byte: 01 23 45 is 12345 and 06 78 90
  // is 67890.
  const std::uint8_t x[3] = {0x01, 0x23, 0x45}, y[3] = {0x06, 0x78, 0x90};
  std::copy(x, x + 3, r.begin() + 14);
  std::copy(y, y + 3, r.begin() + 17);
  return r;
}

// Renders a single record and returns its line without the separator. Any other number of lines
// gives "<no line>", so a dropped record fails with a readable message.
std::string dsrtTraceLine(const std::vector<std::uint8_t>& rec) {
  DsLines out;
  DsTraceRender(out, {rec, 1, rec.size(), 5});
  return out.size() == 2 ? out[1] : std::string("<no line>");
}

TEST_F(DsStatRenderTest, TraceKindParts) {
  // This start is the same for all the cases, as dsrtTrace fixes the time and the sequence number
  // 9, and each case ends its arguments with 5. The default interval of 255 leaves the column
  // blank.
  const std::string head = "13.09.2020 12:26:40      |  009: <005> ";
  struct Case {
    std::uint8_t kind, sub;
    std::array<std::uint8_t, 5> a;
    const char* text;
  };
  // The meaning of sub depends on kind: for 1 and 2 it is a call event code, for 3 and 4 a message
  // id, for 5 a channel event. Arguments can change the text too: a tap state change to 7 also
  // shows the called number, while a change to 6 doesn't, and 10/12 reads "enable" or "on/off"
  // depending on the fourth argument. An unknown sub leaves just the "  - " ending.
  const Case cases[] = {
      {1, 16, {0, 0, 0, 0, 5}, "входящий:  67890 <-- 12345  - успешно"},
      {2, 1, {4, 0, 0, 0, 5}, "исходящий: 12345 --> 67890  -   <--- ВЫЗОВ ---> \"Групповой\""},
      {3, 1, {1, 2, 3, 4, 5}, "recv:      12345 --> 67890  - DS_ID_OPEN_REQ 4.1 2.3 options=0x02 "},
      {4, 21, {1, 2, 3, 4, 5}, "send:      12345 --> 67890  - DS_ID_DSNET 4.1 2.3 "},
      {5, 3, {1, 2, 3, 4, 5}, "ch:        12345 --> 67890  - CH_PUT         #1, total=2 "},
      {6, 1, {0x2a, 0, 3, 0, 5}, "DTMF:  3.0x2a  - "},
      {6, 2, {0x2a, 0, 3, 0, 5}, "DTMF error:  3.0x2a  - "},
      {6, 3, {0x2a, 0, 3, 0, 5}, "DTMF clear:  3.0x2a  - "},
      {6, 4, {0, 0, 0, 0, 5}, "DTMF reload  - "},
      {6, 5, {0, 0, 0, 0, 5}, "  - "},
      {7, 1, {1, 7, 2, 0, 5}, "tap state  change: 12345 --> 67890    1 --> 7 (2)  - "},
      {7, 1, {1, 6, 2, 0, 5}, "tap state  change: 12345    1 --> 6 (2)  - "},
      {7, 2, {3, 0, 0, 0, 5}, "tap state  set:    12345      --> 3   - "},
      {7, 3, {3, 4, 5, 0, 5}, "tap signal set:    12345      --> 3, cycles: 4, after: 5  - "},
      {8, 1, {0x1f, 0, 2, 0, 5}, "DSNET_FRWRD: type - 1f, in_idd - 2  - "},
      {8, 2, {3, 0, 0, 0, 5}, "DSNET_FRWRD_SRV: out - 3  - "},
      {8, 3, {3, 0, 0, 0, 5}, "DSNET_FRWRD_CL: out - 3  - "},
      {8, 4, {0x0a, 0, 0, 0, 5}, "DSNET: type - 0a  - "},
      {8, 5, {1, 2, 3, 4, 5}, "Read PHONE: 1 2 3 4  - "},
      {9, 1, {1, 2, 3, 4, 5},
       "SANITY CHECK ERROR TS: ts_err - 1, ch_error - 2, err_map - 3, channels - 4, use - 5  - "},
      {9, 2, {1, 2, 0, 0, 5}, "SANITY CHECK ERROR PHONE: phone_err - 1, err_map - 2  - "},
      {10, 1, {1, 2, 3, 4, 5}, "MAP:   1.2 -> 3.4  - "},
      {10, 2, {1, 2, 3, 4, 5}, "UNMAP: 1.2  - "},
      {10, 3, {1, 2, 3, 4, 5}, "SUM ON:  1.2 -> 3.4  - "},
      {10, 4, {1, 2, 3, 4, 5}, "SUM OFF: 1.2 -> 3.4  - "},
      {10, 5, {1, 2, 3, 4, 5}, "MAP direct:   3.4 -> 1.2  - "},
      {10, 6, {1, 2, 3, 4, 5}, "UNMAP direct: 3.4 -> 1.2  - "},
      {10, 7, {1, 2, 3, 4, 5}, "MAP speaker:   1.2  - "},
      {10, 8, {1, 2, 3, 4, 5}, "UNMAP speaker: 1.2  - "},
      {10, 9, {1, 2, 3, 4, 5}, "CH map:  67890 --> 12345  - "},
      {10, 10, {1, 2, 3, 4, 5}, "CH unmap:  67890 --> 12345  - "},
      {10, 11, {1, 2, 3, 4, 5}, "CH sum:  67890 --> 12345 :on  - "},
      {10, 11, {0, 2, 3, 4, 5}, "CH sum:  67890 --> 12345 :off  - "},
      {10, 12, {1, 2, 3, 4, 5}, "SPEAKER enable: 3 -> 1.2  - "},
      {10, 12, {1, 2, 3, 0, 5}, "SPEAKER on/off: 3 -> 1.2  - "},
      {10, 13, {1, 2, 3, 0, 5}, "  - "},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dsrtTraceLine(dsrtTrace(c.kind, c.sub, c.a)), head + c.text) << int(c.kind) << "/" << int(c.sub);
}

TEST_F(DsStatRenderTest, TraceIntervalEmptyRecordsAndWalkFromTheLast) {
  // The interval byte is shown times five: 0 gives (   0) and 200 gives (1000). 0 is a real
  // interval; 255 is the value that hides the column.
  auto rec = dsrtTrace(6, 4, {0, 0, 0, 0, 5}, 0);
  EXPECT_EQ(dsrtTraceLine(rec), "13.09.2020 12:26:40(   0)|  009: <005> DTMF reload  - ");
  rec[5] = 200;
  EXPECT_EQ(dsrtTraceLine(rec), "13.09.2020 12:26:40(1000)|  009: <005> DTMF reload  - ");
  // Three records, the middle one empty: the last comes first.
  std::vector<std::uint8_t> three = dsrtTrace(6, 4, {0, 0, 0, 0, 1});
  // Kind 0 marks an empty record, so it gets no line even with a valid time and sub.
  const auto empty = dsrtTrace(0, 4, {});
  const auto last = dsrtTrace(6, 4, {0, 0, 0, 0, 3});
  three.insert(three.end(), empty.begin(), empty.end());
  three.insert(three.end(), last.begin(), last.end());
  DsNode node;
  node.events = three;
  node.event_count = 3;
  node.event_size = 20;
  DsLines out;
  DsStatRender(out, {false, true, 5}, node, 5);
  // The separator and two lines: the empty record in the middle is skipped but still takes its 20
  // bytes in the walk.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_NE(out[1].find("<003>"), std::string::npos);
  EXPECT_NE(out[2].find("<001>"), std::string::npos);
  // A count past the records held and a record size too small for the numbers list only what is there.
  node.event_count = 1000;
  out.clear();
  DsStatRender(out, {false, true, 6}, node, 5);
  EXPECT_EQ(out.size(), 3u);
  // Two 5-digit numbers need 14 + 3 + 3 = 20 bytes, so with 19 no record can be read and the
  // separator stands alone.
  node.event_size = 19;
  out.clear();
  DsStatRender(out, {false, true, 6}, node, 5);
  EXPECT_EQ(out, DsLines{"==========="});
}

// Fills the bytes that are not given with zeros. The list must not have more than 14 values, as
// the copy has no check against the size of the array.
std::array<std::uint8_t, 14> dsrtRoute(std::initializer_list<std::uint8_t> bytes) {
  std::array<std::uint8_t, 14> e{};
  std::copy(bytes.begin(), bytes.end(), e.begin());
  return e;
}

TEST_F(DsStatRenderTest, RouteTableSectionsAndTwelveColumnNumbers) {
  DsNode node;
  // The high four bits of byte 0 are the route kind, which picks the section, and the number ends
  // at byte 5: 01 23 45 is 12345. Bytes 11 and 12 form a 16-bit value, low byte first: 0x10 and
  // 0x01 give the 272 in the row.
  node.routes.push_back(dsrtRoute({0x00, 0, 0, 0x01, 0x23, 0x45, 2, 3, 0, 4, 5, 0x10, 0x01, 6}));
  node.routes.push_back(dsrtRoute({0x10, 0, 0, 0x05, 0x55, 0x55, 1, 2, 9}));
  node.routes.push_back(dsrtRoute({0x20, 0, 0, 0, 0x00, 0x77, 4}));
  node.routes.push_back(dsrtRoute({0x30, 0, 0, 0x09, 0x99, 0x99, 3}));
  // This kind takes its row number from the entry itself, so the row shows 12 and not the index 4;
  // its number lies in the bytes from 8 on.
  node.routes.push_back(dsrtRoute({0x40, 0, 0, 0, 0, 12, 0, 0, 0x04, 0x44, 0x44, 0x44}));
  node.routes.push_back(dsrtRoute({0x10, 0, 0, 0x05, 0x55, 0x56, 1, 9, 9}));
  node.routes.push_back(dsrtRoute({0x50, 0, 0, 0x05, 0x55, 0x56}));  // not listed
  DsLines out;
  DsRouteTableList(out, node, 3);
  // Rows are grouped by kind but keep their index in the route table, which is why 1 and 5 stand
  // together. Entry 5 has a type without a name, so its value 9 is printed instead.
  const DsLines want = {
      "  №   | тип |  абонент  | порт | группа | гр. вызов | g",
      "------|-----|-----------|------|--------|-----------|---",
      "     0: ТА         12345     3      3       4  5   272      6",
      "",
      "  №   | тип |  абонент  |       тип       | гр. вызов",
      "------|-----|-----------|-----------------|------------",
      "     1: ГВ         55555  конференция       1   9",
      "     5: ГВ         55556  9   1   9",
      "",
      "  №   | тип |  номер    |     команда     ",
      "------|-----|-----------|-----------------",
      "     2: К            077  MultiCall",
      "",
      "  №   | тип |  номер    |    порт         ",
      "------|-----|-----------|-----------------",
      "     3: БЛ         99999     3",
      "",
      "  №   | тип |  номер    ",
      "------|-----|-----------",
      "    12: БН         44444",
  };
  EXPECT_EQ(out, want);
  // Eleven digits with nibbles above 9 make texts of 12 and 13 characters.
  setDsNumDigits(11);
  DsNode wide;
  // The low four bits of byte 0 are the first of the eleven digits. 0xA prints as "10", which
  // makes 12 characters; the next entry adds 0xB as "11" and reaches 13. The third has plain
  // digits and keeps to 11.
  wide.routes.push_back(dsrtRoute({0x3A, 0x12, 0x34, 0x56, 0x78, 0x90, 1}));
  wide.routes.push_back(dsrtRoute({0x3A, 0xB2, 0x34, 0x56, 0x78, 0x90, 1}));
  wide.routes.push_back(dsrtRoute({0x30, 0x12, 0x34, 0x56, 0x78, 0x90, 1}));
  out.clear();
  DsRouteTableList(out, wide, 3);
  // Sections without rows still print their headings: eleven lines before the first row, the three
  // rows, then a blank line and the two headings of the last section.
  ASSERT_EQ(out.size(), 17u);
  EXPECT_EQ(out[11], "     0: БЛ  101234567890     1");
  EXPECT_EQ(out[12], "     1: БЛ   1011234567890     1");
  EXPECT_EQ(out[13], "     2: БЛ   01234567890     1");
}

TEST_F(DsStatRenderTest, PhoneTexts) {
  struct Case {
    std::uint8_t code, a0, a1;
    const char *text, *second;
    std::uint32_t color;
  };
  // These are the short texts for a phone, with a second line and a color, and they differ from
  // the call history: code 10 leaves out its arguments, and 18 is unknown here. In the error line,
  // stage "Connect" is joined to the reason without " - ", while "Open" and "Ring" keep it.
  const Case cases[] = {
      {0, 0, 0, "Неизвестно.", "", kDsColorBlack},
      {1, 0, 0, "Активно.", "", kDsColorYellow},
      {4, 0x1f, 2, "Нет доступа к группе.", "  Группа 3, маска доступа 1f.", kDsColorRed},
      {6, 1, 0, "Нет свободного КИ.", "  Порт 2.", kDsColorRed},
      {10, 0, 0, "Завершено удаленной стороной.", "", kDsColorGreen},
      {11, 0, 0, "Завершено.", "", kDsColorGreen},
      {12, 0x23, 7, "Принята ошибка:", "  \"Connect\"ТА занят , хост 7", kDsColorRed},
      {12, 0x21, 7, "Принята ошибка:", "  \"Open\" - ТА занят , хост 7", kDsColorRed},
      {12, 0x22, 7, "Принята ошибка:", "  \"Ring\" - ТА занят , хост 7", kDsColorRed},
      {12, 0x08, 7, "Принята ошибка:", "  8  0, хост 7", kDsColorRed},
      {14, 0, 9, "Затребованный КИ занят.", "  Порт 1, Ки 9.", kDsColorRed},
      {16, 0, 0, "Успешно.", "", kDsColorGreen},
      {17, 0, 0, "Неудачно.", "", kDsColorRed},
      {18, 0, 0, "Неизвестно.", "", kDsColorBlack},
  };
  for (const Case& c : cases) {
    const DsPhoneResult r = DsPhoneResultText(c.code, c.a0, c.a1);
    EXPECT_EQ(r.text, c.text) << int(c.code);
    EXPECT_EQ(r.second, c.second) << int(c.code);
    EXPECT_EQ(r.color, c.color) << int(c.code);
  }
  // Byte 0 is the handset and byte 1 the line state. Only 2 among these values reads as lifted; 0
  // and 1 both read as down with the code in brackets. State 6 has no text, so that part is left
  // off.
  const std::uint8_t down[13] = {1, 4}, up[13] = {2, 5}, odd[13] = {0, 6};
  EXPECT_EQ(DsLineStateText(down), "Трубка опущена (1) - разговор (4)");
  EXPECT_EQ(DsLineStateText(up), "Трубка поднята (2) - разговор+СУВ (5)");
  EXPECT_EQ(DsLineStateText(odd), "Трубка опущена (0)");
  // 12 is the talking state, the same code that call event 20 prints as "connect".
  EXPECT_EQ(DsChannelStateText(12), "Разговор");
  EXPECT_EQ(DsChannelStateText(1), "");
  // 6 names the conference, as it does in the first argument of call event 1; a kind without a
  // name gives an empty text.
  EXPECT_EQ(DsCallKindText(6), "конференция");
  EXPECT_EQ(DsCallKindText(1), "");
}

}  // namespace

// The key reader's user list: its codec and files, the user edits, and the transfer machines against the
// simulated controller behind a lossy, duplicating link.
#include <gtest/gtest.h>

#include <deque>
#include <random>

#include "common/ByteReader.h"
#include "common/crc16.h"
#include "devices/site_controller/zt_journal_decoder.h"
#include "devices/site_controller/zt_key_transfer.h"
#include "devices/site_controller/zt_key_users.h"
#include "sim/models/site_controller_sensors.h"

using namespace devices::zt;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The first key byte is k and the last its complement, so different k values give different keys;
// 0x42, for example, ends in 0xBD.
ZtKeyUserRecord user(const std::string& name, std::uint8_t k) {
  ZtKeyUserRecord r;
  r.setName(name);
  r.key = {k, 1, 2, 3, 4, 5, 6, std::uint8_t(k ^ 0xFF)};
  return r;
}

// The signature is a filler that saving must replace. The results of add are not checked, so
// asking for more than 50 users would still give 50.
ZtKeyUserList listOf(std::size_t n) {
  ZtKeyUserList l;
  l.signature = 0x11223344;
  for (std::size_t i = 0; i < n; ++i) l.add(user("user" + std::to_string(i), std::uint8_t(i)));
  return l;
}

}  // namespace

// Encoding changes the list it is given, so the later comparison with the decoded list holds only
// because l already has the file signature.
TEST(KeyUsers, FileRoundTripAndSignature) {
  ZtKeyUserList l = listOf(50);
  const Bytes file = encodeUserBaseFile(l);
  EXPECT_EQ(l.signature, kKeyFileSignature);  // saving sets it, whatever the controller sent
  ASSERT_EQ(file.size(), 8 + 50 * 70u);
  const ZtKeyFileResult r = decodeKeyFile(file);
  ASSERT_EQ(r.error, ZtKeyFileError::None);
  EXPECT_EQ(r.list, l);
  // The CRC starts from 0xFFFF and covers the records only; the 8 header bytes, including the CRC
  // itself, stay outside it.
  EXPECT_EQ(r.list.crc, Crc16Update(0xFFFF, file.data() + 8, 50 * 70));
}

TEST(KeyUsers, BadFilesAreRefusedWithTheirTexts) {
  ZtKeyUserList l = listOf(3);
  const Bytes good = encodeUserBaseFile(l);
  // Each edit works on a fresh copy of the good file, so one case cannot affect the next.
  auto with = [&](auto edit) {
    Bytes b = good;
    edit(b);
    return decodeKeyFile(b).error;
  };
  // The header holds the signature in bytes 0 to 3, the count in 4 and 5 and the CRC in 6 and 7.
  // The signature is checked first, so the first case is not reported as damaged despite its count
  // of 99. The short file has 158 bytes where three records need 218. The last case keeps the CRC
  // of three records with a count of 0.
  struct Case {
    const char* what;
    ZtKeyFileError error;
    std::function<void(Bytes&)> edit;
  } cases[] = {
      {"wrong signature, any count", ZtKeyFileError::WrongSignature, [](Bytes& b) { b[0] ^= 1; b[4] = 99; }},
      {"count 51", ZtKeyFileError::Damaged, [](Bytes& b) { common::storeU16Le(&b[4], 51); }},
      {"CRC mismatch", ZtKeyFileError::Damaged, [](Bytes& b) { b[6] ^= 0x40; }},
      {"a record changed", ZtKeyFileError::Damaged, [](Bytes& b) { b[8 + 70 + 3] ^= 1; }},
      {"short file", ZtKeyFileError::Damaged, [](Bytes& b) { b.resize(8 + 2 * 70 + 10); }},
      {"header cut", ZtKeyFileError::Damaged, [](Bytes& b) { b.resize(5); }},
      {"count 0 with a CRC", ZtKeyFileError::Damaged, [](Bytes& b) { b.resize(8); common::storeU16Le(&b[4], 0); }},
  };
  for (const Case& c : cases) EXPECT_EQ(with(c.edit), c.error) << c.what;
  EXPECT_STREQ(keyFileErrorText(ZtKeyFileError::WrongSignature), "Неверный файл");
  EXPECT_STREQ(keyFileErrorText(ZtKeyFileError::Damaged), "Ошибка в файле");

  // An empty list is a valid file of just the header, provided its CRC field is 0.
  Bytes empty(8, 0);
  common::storeU32Le(&empty[0], kKeyFileSignature);
  const ZtKeyFileResult e = decodeKeyFile(empty);
  ASSERT_EQ(e.error, ZtKeyFileError::None);
  EXPECT_EQ(e.list.count, 0);
}

TEST(KeyUsers, EditsKeepOrderAndZeroTheFreedRecord) {
  // Takes out the first, a middle and the last record, so the shift is tried with four, two and no
  // records behind the gap.
  for (std::size_t victim : {0u, 2u, 4u}) {
    ZtKeyUserList l = listOf(5);
    ASSERT_TRUE(l.remove(victim));
    EXPECT_EQ(l.count, 4);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < l.count; ++i) names.push_back(l.records[i].nameText());
    std::vector<std::string> want;
    for (std::size_t i = 0; i < 5; ++i)
      if (i != victim) want.push_back("user" + std::to_string(i));
    EXPECT_EQ(names, want) << victim;
    // After the shift the last slot would still hold a copy of user4; it must be blank again.
    EXPECT_EQ(l.records[4], ZtKeyUserRecord{});
    EXPECT_EQ(l.crc, l.computeCrc());
  }
  ZtKeyUserList one = listOf(1);
  ASSERT_TRUE(one.remove(0));
  EXPECT_EQ(one.count, 0);
  // An empty list has CRC 0, not the 0xFFFF start value, which matches what decodeKeyFile accepts
  // for a count of 0.
  EXPECT_EQ(one.crc, 0);
  EXPECT_FALSE(one.remove(0));

  ZtKeyUserList full = listOf(50);
  EXPECT_FALSE(full.add(user("x", 1)));
  // Editing still works in a full list because the count does not grow.
  EXPECT_TRUE(full.edit(49, user("edited", 9)));
  EXPECT_EQ(full.records[49].nameText(), "edited");

  ZtKeyUserRecord longName;
  longName.setName(std::string(80, 'a'));
  // The 8 key bytes leave 62 of a record's 70 for the name, and setName cuts the text to 61.
  EXPECT_EQ(longName.nameText().size(), 61u);
}

TEST(KeyUsers, KeyTextNeedsEightFields) {
  const ZtKeyCode k{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  EXPECT_EQ(keyCodeText(k), "01:23:45:67:89:AB:CD:EF");
  // Parsing accepts lower-case digits, although keyCodeText writes upper-case ones.
  EXPECT_EQ(parseKeyCode("01:23:45:67:89:ab:cd:ef"), k);
  EXPECT_FALSE(parseKeyCode("01:23:45:67:89:AB:CD"));
  EXPECT_FALSE(parseKeyCode("zz:23:45:67:89:AB:CD:EF"));
  EXPECT_FALSE(parseKeyCode(""));
}

TEST(KeyUsers, JournalCacheReaderSharesTheCodec) {
  ZtKeyUserList l = listOf(3);
  l.records[1].setName("\xcf\xe5\xf2\xf0\xee\xe2");  // "Петров" in Windows-1251
  const Bytes file = encodeKeyFile(l);
  ZtKeyOwnerCache cache;
  cache.load(file);
  EXPECT_EQ(cache.size(), 3u);
  // Names are stored in Windows-1251, and owner returns them as UTF-8.
  EXPECT_EQ(cache.owner(l.records[1].key), "Петров");
  Bytes cut = file;
  // Cuts the second record one byte short while the header still announces three. The cache keeps
  // the one whole record, where decodeKeyFile refuses a short file, and the new load replaces the
  // three owners held before.
  cut.resize(8 + 70 + 69);
  cache.load(cut);
  EXPECT_EQ(cache.size(), 1u);
}

// ---- the transfer against the simulated controller ------------------------------------------------------------

namespace {

// The simulated controller's key exchange behind a link that loses and repeats datagrams at random.
struct LossyController {
  net::sim::SiteControllerSensors sim;
  // The fixed seed makes the losses repeat from run to run, so a failure can be reproduced.
  std::mt19937 rng{11};
  double loss = 0, duplicate = 0;
  bool silent = false;
  std::deque<Bytes> inbox;  // replies to deliver

  // The request and each reply are lost independently: at a loss of 0.2 an exchange with one reply
  // succeeds with probability 0.8 * 0.8 = 0.64. A lost request never reaches the simulator, while
  // a lost reply leaves its effect there, so the repeat meets a changed controller.
  void receive(const Frame& f) {
    if (silent || std::uniform_real_distribution<>(0, 1)(rng) < loss) return;
    std::vector<Bytes> out;
    net::sim::siteControllerSensorsRequest(sim, f.data(), f.size(), 0, out);
    for (Bytes& r : out) {
      if (std::uniform_real_distribution<>(0, 1)(rng) < loss) continue;
      inbox.push_back(r);
      if (std::uniform_real_distribution<>(0, 1)(rng) < duplicate) inbox.push_back(r);
    }
  }
};

// Each tick may send a request, then replies are delivered until none is left, including those to
// requests sent meanwhile. Returning early leaves the rest in the inbox, so a repeated last reply
// reaches the next transfer, which has to ignore it. Running as the result means the tick limit
// was reached.
ZtKeyTransferResult run(ZtKeyTransferMachine& m, LossyController& c, int maxTicks = 200000) {
  auto handle = [&](const ZtKeyTransferStep& s) {
    for (const Frame& f : s.send) c.receive(f);
    return s.result;
  };
  for (int t = 0; t < maxTicks; ++t) {
    if (auto r = handle(m.tick()); r != ZtKeyTransferResult::Running) return r;
    while (!c.inbox.empty()) {
      const Bytes r = c.inbox.front();
      c.inbox.pop_front();
      if (auto res = handle(m.onReply(r)); res != ZtKeyTransferResult::Running) return res;
    }
  }
  return ZtKeyTransferResult::Running;
}

}  // namespace

TEST(KeyTransfer, ReadAddWriteReadBackOverALossyLink) {
  LossyController c;
  c.loss = 0.2;
  c.duplicate = 0.3;
  ZtKeyTransferMachine m;
  m.startRead();
  ASSERT_EQ(run(m, c), ZtKeyTransferResult::Ok);
  // A copy, because the same machine is started again below and the final comparison needs a list
  // it does not own.
  ZtKeyUserList shared = m.list();
  ASSERT_EQ(shared.count, 3);
  EXPECT_EQ(shared.records[2].nameText(), "\xc4\xe5\xe6\xf3\xf0\xed\xfb\xe9 \xe8\xed\xe6\xe5\xed\xe5\xf0");
  EXPECT_EQ(shared.crc, shared.computeCrc());

  ASSERT_TRUE(shared.add(user("new user", 0x42)));
  m.startWrite(shared);
  ASSERT_EQ(run(m, c), ZtKeyTransferResult::Ok);

  m.startRead();
  ASSERT_EQ(run(m, c), ZtKeyTransferResult::Ok);
  EXPECT_EQ(m.list(), shared);
}

TEST(KeyTransfer, SilenceFailsAfterThreeHundredTriesAndTheSharedListStays) {
  LossyController c;
  c.silent = true;
  ZtKeyUserList shared = listOf(4);
  const ZtKeyUserList before = shared;
  ZtKeyTransferMachine m;
  m.startRead();
  int sends = 0, ticks = 0;
  ZtKeyTransferStep s;
  do {
    s = m.tick();
    sends += int(s.send.size());
    ++ticks;
  } while (s.result == ZtKeyTransferResult::Running && ticks < 10000);
  EXPECT_EQ(s.result, ZtKeyTransferResult::Failed);
  EXPECT_EQ(sends, 300);  // the first request and 299 repeats, 500 ms apart
  // The first request goes out on tick 1 and one more every 5 ticks, so the 300th leaves on tick 1
  // + 299 * 5 = 1496; the failure comes after a last wait of 5 ticks, on tick 1501.
  EXPECT_EQ(ticks, 1 + 300 * 5);
  // The window takes the machine's list only on success.
  if (s.result == ZtKeyTransferResult::Ok) shared = m.list();
  EXPECT_EQ(shared, before);

  // The finish request of a write is repeated the same way.
  c.silent = false;
  ZtKeyTransferMachine w;
  w.startWrite(ZtKeyUserList{});
  ZtKeyTransferStep st = w.tick();
  c.receive(st.send.at(0));
  st = w.onReply(c.inbox.front());  // 'S' with no users: straight to the finish
  ASSERT_EQ(st.send.at(0), keyFinishRequest());
  EXPECT_EQ(w.step(), ZtKeyTransferMachine::kFinish);
  ZtKeyTransferResult r = ZtKeyTransferResult::Running;
  // No reply is delivered from here on, so the finish request meets silence; 2000 ticks leave room
  // beyond the 1501 counted above.
  for (int t = 0; t < 2000 && r == ZtKeyTransferResult::Running; ++t) r = w.tick().result;
  EXPECT_EQ(r, ZtKeyTransferResult::Failed);
}

TEST(KeyTransfer, RepliesOutOfStepOrIndexAreIgnored) {
  ZtKeyTransferMachine m;
  m.startRead();
  m.tick();
  // Byte 8 carries the count. Holding 60 down to 50 keeps the record index inside the list.
  Bytes header{0, 'P', 0, 0, 0x82, 0x67, 0xA5, 0x3D, 60, 0, 0, 0};
  ZtKeyTransferStep s = m.onReply(header);
  EXPECT_EQ(m.list().count, 50);  // a count of 60 reads 50 records
  ASSERT_EQ(s.send.at(0), keyReadRecordRequest(0));
  Bytes rec(6 + 70, 0);
  rec[1] = 'Q';
  rec[4] = 1;  // index 1 while 0 is asked for
  EXPECT_TRUE(m.onReply(rec).send.empty());
  rec.resize(40);
  // The index is now the awaited one, so only the length, 40 bytes instead of 76, can be the
  // reason to ignore the reply.
  rec[4] = 0;
  EXPECT_TRUE(m.onReply(rec).send.empty());  // shorter than its layout
  // A status other than 0 ends the read.
  Bytes bad(6 + 70, 0);
  bad[1] = 'Q';
  bad[2] = 3;
  // This reply has full length and index 0, so the status alone ends the read. It also shows that
  // the ignored replies left the machine waiting for record 0.
  EXPECT_EQ(m.onReply(bad).result, ZtKeyTransferResult::Failed);

  // A controller with no users: OK after the header, no cache file.
  ZtKeyTransferMachine z;
  z.startRead();
  z.tick();
  const ZtKeyTransferStep done = z.onReply(Bytes{0, 'P', 0, 0, 1, 2, 3, 4, 0, 0, 0, 0});
  EXPECT_EQ(done.result, ZtKeyTransferResult::Ok);
  EXPECT_FALSE(done.writeCache);
}

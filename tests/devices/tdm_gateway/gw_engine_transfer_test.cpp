// Gateway configuration read and write over a fake file-transfer engine that plays the device: job order per
// type, the CRC pre-check and the unchanged mask, the summary job after the apply question, and what the
// model holds after a cancelled or failed read.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

#include "common/ByteReader.h"
#include "common/crc16.h"
#include "devices/tdm_gateway/gw_engine_transfer.h"

using namespace devices::gw;

namespace {

// Plays the device's side: the transfer code queues jobs here, and run then moves bytes between
// their callbacks and the images in device, one job after another in queue order. Tests set the
// public fields before the transfer and read what was recorded after it.
class GwFakeEngine : public GwEngine {
 public:
  struct Job {
    std::uint32_t id;
    std::uint32_t size;
    net::FftpDataCallback cb;
    void* ctx;
    std::uint32_t direction;
    int group;
    bool crc = false;
    // Left empty when the sender gives no CRC; then the return value of crcCb decides whether the
    // file is skipped.
    std::optional<std::uint16_t> expected;
    net::FftpCrcCallback crcCb = nullptr;
    void* crcCtx = nullptr;
    std::uint32_t interval = 0, retries = 0;
  };
  std::string caption;
  std::uint8_t options = 0xFF;
  std::vector<Job> jobs;
  int group = 0;
  GwWire device;                       // the device's images (file 3: its wire image)
  std::vector<int> transferred;        // files that moved
  std::vector<std::uint8_t> command;   // the data of job 11
  int commandAsks = 2;                 // how often the engine asks job 11 for its data at offset 0
  std::uint8_t commandReply = 1;
  int result = 1;

  void setup(const std::string& c, const std::string&, std::uint8_t o) override {
    caption = c;
    options = o;
  }
  std::int64_t addJob(std::uint32_t id, std::uint32_t size, net::FftpDataCallback cb, void* ctx,
                      std::uint32_t direction) override {
    jobs.push_back({id, size, cb, ctx, direction, group});
    return id;
  }
  Job* find(std::uint32_t id) {
    for (auto& j : jobs)
      if (j.id == id) return &j;
    return nullptr;
  }
  int expectCrc(std::uint32_t id, const std::uint16_t* expected, net::FftpCrcCallback cb, void* ctx) override {
    Job* j = find(id);
    if (!j) return -1;
    j->crc = true;
    if (expected) j->expected = *expected;
    j->crcCb = cb;
    j->crcCtx = ctx;
    return 0;
  }
  int setJobParams(std::uint32_t id, std::uint32_t interval, std::uint32_t retries) override {
    Job* j = find(id);
    if (!j) return -1;
    j->interval = interval;
    j->retries = retries;
    return 0;
  }
  // Jobs stay queued and later ones get the next group number, so one run plays both groups and
  // ids can tell them apart.
  void reinit(std::uint8_t) override { ++group; }
  int run() override {
    // A result other than 1 ends the run before any callback is made, as if no data had arrived.
    if (result != 1) return result;
    for (auto& j : jobs) {
      if (j.id == kCommandFile) {
        std::uint8_t buf[90];
        for (int i = 0; i < commandAsks; ++i) {
          // The next ask overwrites command, and a return of 0 leaves it empty, which is how a
          // declined apply looks to the tests.
          const std::uint32_t n = j.cb(j.ctx, net::kFftpWriteReadBack, j.id, 0, buf, sizeof buf);
          command.assign(buf, buf + std::min<std::uint32_t>(n, sizeof buf));
        }
        std::uint8_t reply = commandReply;
        j.cb(j.ctx, net::kFftpRead, j.id, std::uint32_t(command.size()), &reply, 1);
        continue;
      }
      // A view of the device's bytes, so copying into it in the write branch changes the device.
      auto img = device.file(int(j.id));
      if (j.crc) {
        const std::uint16_t crc = Crc16Update(0xFFFF, img);
        bool match = j.expected && *j.expected == crc;
        if (j.crcCb) {
          // The callback gets the device's CRC and the verdict even when the sender gave the
          // expected value, so the sender can note a file that will be skipped.
          const auto res = j.crcCb(j.crcCtx, 1, j.id, crc, match ? 1 : 0);
          if (!j.expected) match = res != 0;
        }
        if (match) continue;
      }
      transferred.push_back(int(j.id));
      if (j.direction == net::kFftpRead) {
        std::size_t at = 0;
        while (at < img.size()) {
          const std::size_t n = std::min<std::size_t>(90, img.size() - at);
          std::vector<std::uint8_t> block(img.begin() + std::ptrdiff_t(at), img.begin() + std::ptrdiff_t(at + n));
          // The position moves by what the callback returns, so that has to be more than 0 for the
          // loop to end. The call with a null block after the loop marks the end of the file.
          at += j.cb(j.ctx, net::kFftpRead, j.id, std::uint32_t(at), block.data(), std::uint32_t(n));
        }
        j.cb(j.ctx, net::kFftpRead, j.id, std::uint32_t(at), nullptr, 0);
      } else {
        std::uint8_t buf[90];
        std::uint32_t at = 0;
        while (std::uint32_t n = j.cb(j.ctx, net::kFftpWrite, j.id, at, buf, sizeof buf)) {
          std::copy(buf, buf + n, img.begin() + at);
          at += n;
        }
      }
    }
    return 1;
  }
  std::vector<std::uint32_t> ids(int g) const {
    std::vector<std::uint32_t> out;
    for (const auto& j : jobs)
      if (j.group == g) out.push_back(j.id);
    return out;
  }
};

struct GwEngineFixture : ::testing::Test {
  GwFakeEngine engine;
  GwTransferState st;
  GwModel model;
  int applyAsked = 0;
  bool apply = true;
  int polls = 0;  // +1 per start, -1 per stop
  std::vector<std::string> errors;
  // The callbacks come in this order: stop polling, start polling, the apply question, the error
  // box and the clock. The clock is fixed so that the summary's time can be checked.
  GwTransferHost host{[this] { --polls; }, [this] { ++polls; }, [this] { ++applyAsked; return apply; },
                      [this](const std::string& text, const std::string&) { errors.push_back(text); },
                      [] { return GwLocalTime{2026, 12, 3, 16, 10, 0, 0}; }};
  void SetUp() override { model.setDefaults(); }
  // Sets what these tests need: a running link on timeslots 1-7. Type and packet size stay 0 in a
  // default model, and the conversion fills in the size on the way to the device.
  void putLink(GwModel& m, std::size_t slot, std::uint16_t id) {
    std::uint8_t* r = m.linkAt(slot);
    r[link::kState] = link::kStateOn;
    common::storeU16Le(r + link::kId, id);
    common::storeU32Le(r + link::kTsMask, 0xFE);
  }
};

TEST_F(GwEngineFixture, JobOrderAndSizesFollowTheType) {
  struct Case { std::uint16_t type; std::vector<std::uint32_t> files; };
  for (const Case& c : {Case{kTypeHN45, {2, 3, 1, 4, 5, 6}}, Case{kTypeHN47, {2, 1, 4, 5, 6}}, Case{kTypeYI08, {3, 6}}}) {
    for (bool write : {false, true}) {
      GwFakeEngine e;
      GwModel m;
      m.setDefaults();
      if (write) gwEngineWrite(m, c.type, st, e, host);
      else gwEngineRead(m, c.type, st, e, host);
      EXPECT_EQ(e.ids(0), c.files) << c.type << write;
      EXPECT_EQ(e.ids(1), write ? std::vector<std::uint32_t>{kCommandFile} : std::vector<std::uint32_t>{});
      for (const auto& j : e.jobs) {
        const std::uint32_t size = j.id == kCommandFile || (j.id == 2 && !write) ? 0 : std::uint32_t(gwFileSize(int(j.id)));
        EXPECT_EQ(j.size, size) << j.id;
        EXPECT_EQ(j.direction, j.id == kCommandFile ? net::kFftpWriteReadBack : (write ? net::kFftpWrite : net::kFftpRead));
      }
      EXPECT_EQ(e.caption, write ? "Запись конфигурации" : "Чтение конфигурации");
    }
  }
  EXPECT_EQ(polls, 0);
  EXPECT_TRUE(gwUsesBlockProtocol(kTypeHN45, 258));
  EXPECT_FALSE(gwUsesBlockProtocol(kTypeHN45, 259));
  EXPECT_FALSE(gwUsesBlockProtocol(kTypeHN47, 100));
}

TEST_F(GwEngineFixture, PrecheckMarksUnchangedFilesAndTheSummaryCarriesTheMask) {
  putLink(model, 0, 2000);
  // The conversion writes the version and size into the model it is given, so the device's images
  // are made from a copy and the write starts from an unconverted model.
  GwModel copy = model;
  engine.device = gwToWire(copy, kTypeHN45);  // the device holds the same files...
  engine.device.f4[10] ^= 1;                  // ...but file 4
  ASSERT_EQ(gwEngineWrite(model, kTypeHN45, st, engine, host), GwTransferResult::Done);
  EXPECT_EQ(engine.options, 0);
  // File 6 goes although the device holds the same bytes: it has no unchanged flag and is not
  // skipped.
  EXPECT_EQ(engine.transferred, (std::vector<int>{4, 6}));
  EXPECT_EQ(st.unchangedMask(), kUnchangedFile1 | kUnchangedFile5 | kUnchangedFile2 | kUnchangedFile3);
  // Two lead bytes, 1 and 'P', then the 24-byte summary with its year at offset 12 and its mask at
  // 22. The mask 0x1B has four bits set, for the four files skipped.
  ASSERT_EQ(engine.command.size(), 26u);
  EXPECT_EQ(engine.command[0], 1);
  EXPECT_EQ(engine.command[1], 'P');
  EXPECT_EQ(common::loadU16Be(&engine.command[2 + 22]), 0x1B);
  EXPECT_EQ(common::loadU16Be(&engine.command[2 + 12]), 2026);
  const auto* cmd = engine.find(kCommandFile);
  EXPECT_EQ(cmd->interval, 10u);
  EXPECT_EQ(cmd->retries, 3u);
  EXPECT_EQ(applyAsked, 1);  // asked once although the engine asked twice
  EXPECT_EQ(engine.device.f4, gwToWire(copy, kTypeHN45).f4);
  EXPECT_EQ(common::loadU16Le(&model.f3[2]), 132);  // the model as the device now holds it
}

TEST_F(GwEngineFixture, WithoutPrecheckEveryFileGoesAndNoFlagSurvives) {
  st.precheck = false;
  // Flags left over from an earlier transfer. A write without the pre-check has to clear them, or
  // the summary would report files as unchanged that were in fact sent.
  st.unchanged.fill(true);
  ASSERT_EQ(gwEngineWrite(model, kTypeHN45, st, engine, host), GwTransferResult::Done);
  EXPECT_EQ(engine.options, 1);
  EXPECT_EQ(engine.transferred, (std::vector<int>{2, 3, 1, 4, 5, 6}));
  EXPECT_EQ(st.unchangedMask(), 0);
  EXPECT_EQ(common::loadU16Be(&engine.command[2 + 22]), 0);
  for (const auto& j : engine.jobs) EXPECT_FALSE(j.crc) << j.id;
}

TEST_F(GwEngineFixture, DeclinedApplySendsTheCommandWithoutDataAndRefusalIsAFailure) {
  apply = false;
  // The file jobs have run by then; declining just leaves job 11 without data, and the result is
  // Cancelled with no error box.
  EXPECT_EQ(gwEngineWrite(model, kTypeHN45, st, engine, host), GwTransferResult::Cancelled);
  EXPECT_TRUE(engine.command.empty());
  EXPECT_EQ(applyAsked, 1);

  apply = true;
  GwFakeEngine refusing;
  refusing.commandReply = 2;
  EXPECT_EQ(gwEngineWrite(model, kTypeHN45, st, refusing, host), GwTransferResult::Refused);
  EXPECT_EQ(errors, (std::vector<std::string>{" Ошибка записи конфигурации ! "}));
}

TEST_F(GwEngineFixture, ReadFillsTheModelAndAFailedOrCancelledReadKeepsIt) {
  GwModel onDevice;
  onDevice.setDefaults();
  putLink(onDevice, 0, 3000);
  putLink(onDevice, 1, 3001);
  onDevice.f6[7] = 0x42;
  engine.device = gwToWire(onDevice, kTypeHN45);
  ASSERT_EQ(gwEngineRead(model, kTypeHN45, st, engine, host), GwTransferResult::Done);
  // Compared with the device's images converted back, not with onDevice, because this type's
  // switch file carries just the low byte of its port mask.
  EXPECT_EQ(model, gwFromWire(engine.device));
  EXPECT_EQ(common::loadU16Le(model.linkAt(1) + link::kId), 3001);

  // The operator edits; a read that does not end keeps the edits, links included.
  putLink(model, 2, 4000);
  const GwModel edited = model;
  struct Case { int result; GwTransferResult expect; std::size_t errorBoxes; };
  // Result 2 is a cancel and shows no box, 3 is a failure and shows one. In both the engine stops
  // before delivering a block.
  for (const Case c : {Case{2, GwTransferResult::Cancelled, 0}, Case{3, GwTransferResult::Failed, 1}}) {
    errors.clear();
    GwFakeEngine e;
    e.result = c.result;
    EXPECT_EQ(gwEngineRead(model, kTypeHN45, st, e, host), c.expect);
    EXPECT_EQ(model, edited) << c.result;
    EXPECT_EQ(errors.size(), c.errorBoxes);
    if (c.errorBoxes) EXPECT_EQ(errors[0], " Устройство не отвечает ! ");
  }
  // Starts and stops balance over all three reads, the failed and cancelled ones included.
  EXPECT_EQ(polls, 0);
}

}  // namespace

// The voice block's configuration read and write passes.
#include "devices/voice_block/voice_exchange.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace devices::voice {

namespace {

// Runs the board's configuration read and write as batches of requests. rdFlags and wrFlags hold
// the parts still to be transferred, rdWack and wrWack those sent and not yet answered. A start
// method sets the flags and asks for the connection; the 0x140F reply then lets Timer1Timer send
// up to three requests. HandleReply clears the bits, and once a batch is answered the next goes
// out at once, while unanswered parts are repeated by the next Timer1Timer pass. Tmr1Timer gives
// up after too long a silence. Error counter reception shares the same pass.
std::string voiceFmt(const char* f, unsigned a, unsigned b = 0, unsigned c = 0, unsigned d = 0) {
  char buf[160];
  std::snprintf(buf, sizeof buf, f, a, b, c, d);
  return buf;
}

bool anyPending(const std::array<std::uint32_t, kSubBoards>& p) {
  for (auto v : p)
    if (v) return true;
  return false;
}
// Returns 0 both for board 0 and for nothing pending, so the result means something only while
// anyPending holds.
int firstPending(const std::array<std::uint32_t, kSubBoards>& p) {
  for (int i = 0; i < kSubBoards; ++i)
    if (p[std::size_t(i)]) return i;
  return 0;
}

}  // namespace

VoiceExchange::VoiceExchange(VoiceImage& image, VoiceExchangeHooks hooks) : m_img(image), m_h(std::move(hooks)) {}

void VoiceExchange::log(const std::string& s) const {
  if (m_h.log) m_h.log(s);
}
void VoiceExchange::notify() const {
  if (m_h.changed) m_h.changed();
}
void VoiceExchange::send(std::uint16_t port, std::vector<std::uint8_t> payload) {
  if (m_h.send) m_h.send(port, payload);
}

// Firmware 1027 and later always has the telephone part when dsEnabled is set; older firmware has
// it only if a wire format is available.
bool VoiceExchange::phonesInUse() const { return dsEnabled && (firmware >= 1027 || phoneWireInUse().available()); }

void VoiceExchange::QueryConnection() {
  // Until the 0x140F reply sets this again, passes with a read or write open send just this query
  // and none of its parts.
  isConnection = false;
  send(0x140F, {kAsk});
  log("send query_connection");
}

void VoiceExchange::StartConfigRead() {
  log("");
  log("Чтение конфигурации");
  // Boards that send no МЦ-06 record in this read must end up with zeros, because the whole array
  // replaces mz06 when the last record arrives.
  for (auto& r : m_img.mz06Received) r.fill(0);
  QueryConnection();
  progressPos = 0;
  progressMax = 0;
  progressShown = true;
  rdFlags = 0;
  // Walks a run of neighbouring bits, one progress step for each. The level and МЦ-06 parts are
  // not in it: which boards need them is known only after the 0x1414 reply, which adds them.
  for (std::uint16_t bit = kRdIdent; bit <= kRdSubState; bit = std::uint16_t(bit << 1)) {
    rdFlags |= bit;
    ++progressMax;
  }
  if (dsEnabled) {
    rdFlags |= kRdPool;
    ++progressMax;
    if (phonesInUse()) {
      rdFlags |= kRdPhones;
      ++progressMax;
    }
  }
  statusText = kReadingText;
  readTicks = 0;
  tmr1On = true;
  notify();
}

void VoiceExchange::StartConfigWrite() {
  QueryConnection();
  progressPos = 0;
  progressMax = 1;
  progressShown = true;
  // Only the general settings go first. Their acknowledgement calls scheduleWriteParts, so nothing
  // else is written until the board has accepted them.
  wrFlags = kWrConf;
  wrWack = 0;
  writeTicks = 0;
  tmr1On = true;
  notify();
}

VoiceExchange::Ended VoiceExchange::EndForOtherDevice() {
  // Taken before the flags are cleared, as the caller and the texts below depend on what was
  // running. If both a read and a write were open, the write's text is shown.
  const Ended e{rdFlags != 0 || rdWack != 0, wrFlags != 0 || wrWack != 0};
  if (errorWindowActive || errorStartPending || errorStopPending) send(0x140A, {1});
  errorWindowActive = errorStartPending = errorStopPending = errorResetPending = false;
  errorSilenceTicks = 0;
  rdFlags = rdWack = wrFlags = wrWack = 0;
  waitAckCnt = 0;
  readTicks = writeTicks = 0;
  progressShown = false;
  timer1On = tmr1On = timer2On = false;
  if (e.write) {
    writeResult = -1;
    statusText = kWriteCancelledText;
    log(kWriteCancelledText);
  } else if (e.read) {
    statusText = kReadCancelledText;
    log(kReadCancelledText);
  }
  notify();
  return e;
}

bool VoiceExchange::queueRead(std::uint16_t bit, std::uint16_t port) {
  if (!(rdFlags & bit)) return false;
  if (bit == kRdJy08) {
    // Firmware 1034 and 1035 are asked for one board at a time, others for two, starting at the
    // first board still pending. The part stays flagged until no board is pending, so it may take
    // several requests.
    const std::uint8_t count = (firmware == 1034 || firmware == 1035) ? 1 : 2;
    const std::uint8_t first = std::uint8_t(firstPending(m_img.jyPending));
    send(port, {count, first});
    log(voiceFmt("query jy08: num: %d, start %d", count, first));
  } else if (bit == kRdMz06) {
    send(port, {1, 2, std::uint8_t(firstPending(m_img.mzPending))});
  } else {
    send(port, {kAsk});
  }
  rdWack |= bit;
  ++waitAckCnt;
  log(voiceFmt("que_rd. %04x, flag=%04x, rd_wack_flags=%04x, wait_ack_cnt=%d", port, bit, rdWack, waitAckCnt));
  // True tells the caller that the batch is full. The part just queued has been sent, and the loop
  // must stop there.
  if (waitAckCnt == 3) {
    log("MAX_WAIT_ACK");
    return true;
  }
  return false;
}

bool VoiceExchange::queueWrite(std::uint16_t bit, std::uint16_t port, std::vector<std::uint8_t> payload) {
  if (!(wrFlags & bit)) return false;
  send(port, std::move(payload));
  wrWack |= bit;
  ++waitAckCnt;
  return waitAckCnt >= 3;
}

void VoiceExchange::Timer1Timer() {
  timer1On = false;
  bool sent = false;
  bool full = false;
  if (rdFlags) {
    log(voiceFmt("Timer1. is_connection:%d, rdflags: %04x", isConnection ? 1 : 0, rdFlags));
    // Each pass starts a new batch and forgets what was awaited. A part whose reply was lost still
    // has its bit in rdFlags and is simply asked for again.
    waitAckCnt = 0;
    rdWack = 0;
    sent = true;
    if (!isConnection) {
      QueryConnection();
    } else {
      // Pairs each part with its request port and fixes the order. The first four are the mappers,
      // whose bits HandleReply computes as 2 << n: mapper 2 is bit 0x0008 on port 0x1406.
      static constexpr std::pair<std::uint16_t, std::uint16_t> kOrder[] = {
          {0x0002, 0x1404}, {0x0004, 0x1405}, {0x0008, 0x1406}, {0x0010, 0x1407}, {kRdConf, 0x1409},
          {kRdSubIds, 0x1412}, {kRdKisw, 0x1411}, {kRdSubState, 0x1414}, {kRdIdent, 0x140E}, {kRdPool, 0x1420},
          {kRdPhones, 0x1421}, {kRdJy08, 0x1416}, {kRdMz06, 0x143F}};
      for (const auto& [bit, port] : kOrder)
        if (queueRead(bit, port)) {
          full = true;
          break;
        }
    }
  }
  // A full read batch holds back the error reset and the writes until a later pass. Stopping and
  // starting error reception below is not held back.
  if (!full) {
    if (errorResetPending) {
      send(0x140B, {kAsk});
      sent = true;
    }
    if (wrFlags) {
      waitAckCnt = 0;
      wrWack = 0;
      sent = true;
      if (!isConnection) {
        QueryConnection();
      } else if (eepState != 0) {
        full = [&] {
          // The parts are tried in a fixed order and the function returns as soon as three are
          // waiting. The level and МЦ-06 parts stand first but are flagged only after the 0x1413
          // reply, so they go out late in a write.
          if (wrFlags & kWrJy08) {
            log("WRITE jy-08");
            const auto p = EncodeJy08Write(m_img);
            if (queueWrite(kWrJy08, 0x1415, {p.begin(), p.end()})) return true;
          }
          if (wrFlags & kWrMz06) {
            log("WRITE mz-06");
            const auto p = EncodeMz06Write(m_img);
            if (queueWrite(kWrMz06, 0x143E, {p.begin(), p.end()})) return true;
          }
          if (wrFlags & kWrPool) {
            log("WRITE DSTSPOOL");
            const auto p = EncodeDsPool(m_img);
            if (queueWrite(kWrPool, 0x141E, {p.begin(), p.end()})) return true;
          }
          if (wrFlags & kWrPhones) {
            log("WRITE DSPHONES");
            if (queueWrite(kWrPhones, 0x141F, EncodePhones(m_img, firmware, phoneWireInUse()))) return true;
          }
          if (wrFlags & kWrDsInit) {
            log("WRITE DSINIT");
            if (queueWrite(kWrDsInit, 0x1427, {kAsk})) return true;
          }
          for (int y = 0; y < 4; ++y) {
            const std::uint16_t bit = std::uint16_t(1u << y);
            if (!(wrFlags & bit)) continue;
            log(voiceFmt("WRITE mapper %d", unsigned(y)));
            const auto p = EncodeMapper(m_img, y);
            if (queueWrite(bit, std::uint16_t(0x1400 + y), {p.begin(), p.end()})) return true;
          }
          if (wrFlags & kWrConf) {
            log("WRITE CONF");
            std::array<std::uint8_t, 15> conf{};
            (void)BuildConfPayload(m_img.settings, conf);
            if (queueWrite(kWrConf, 0x1408, {conf.begin(), conf.end()})) return true;
          }
          if (wrFlags & kWrKisw) {
            log("WRITE KISW");
            // The KISW table follows the sub-board mappers.
            (void)EncodeMapper(m_img, 2);
            (void)EncodeMapper(m_img, 3);
            const auto p = EncodeKisw(m_img);
            if (queueWrite(kWrKisw, 0x1410, {p.begin(), p.end()})) return true;
          }
          if (wrFlags & kWrIdko) {
            log("WRITE IDKO");
            if (queueWrite(kWrIdko, 0x1413, {m_img.subTypes.begin(), m_img.subTypes.end()})) return true;
          }
          // Sent when it is the sole part left and nothing is awaited, so the board gets it after
          // all the others have been acknowledged.
          if (wrFlags == kWrApply && wrWack == 0) {
            const auto p = BuildApplyPayload(m_img, m_img.settings, firmware, phoneWireInUse());
            send(0x143C, {p.begin(), p.end()});
            log("WRITE apply");
            wrWack |= kWrApply;
            ++waitAckCnt;
          }
          return false;
        }();
      }
    }
  }
  if (errorStopPending) {
    send(0x140A, {1});
    sent = true;
  }
  if (errorStartPending) {
    startErrorReception();
    sent = true;
  }
  if (sent) ++passes;
  // The timer keeps running while a pass had something to send and stops by itself after an idle
  // one.
  timer1On = sent;
  notify();
}

void VoiceExchange::acceptRead(std::uint16_t bit) {
  rdFlags &= std::uint16_t(~bit);
  rdWack &= std::uint16_t(~bit);
  ++progressPos;
}

void VoiceExchange::checkReadComplete() {
  log(voiceFmt("Check_all_received. rd_wack_flags=%04x, rd_flags=%04x", rdWack, rdFlags));
  // Waits for the whole batch. The last reply either finishes the read or starts the next batch
  // directly, without waiting for the timer.
  if (rdWack) return;
  readTicks = 0;
  if (rdFlags == 0) {
    progressShown = false;
    statusText = kReadDoneText;
    log(kReadDoneText);
    tmr1On = false;
    timer1On = false;
    // Decoding is left to the end, when all the tables it draws on have come in. The views are
    // notified after it, and readDone runs last on the finished image.
    DecodeCrossConnect(m_img);
    ShowGeneralSettings(m_img.settings, m_img.general, firmware);
    notify();
    if (m_h.readDone) m_h.readDone();
    return;
  }
  Timer1Timer();
}

void VoiceExchange::acceptWrite(std::uint16_t bit) {
  wrFlags &= std::uint16_t(~bit);
  wrWack &= std::uint16_t(~bit);
  ++progressPos;
}

void VoiceExchange::checkWriteComplete() {
  if (wrWack) return;
  writeTicks = 0;
  if (wrFlags == 0) {
    progressShown = false;
    tmr1On = false;
    timer1On = false;
    // writeResult comes from the answer to the apply request. A refusal there still ends the
    // write, but with the failure text and box.
    if (writeResult != 0) {
      statusText = kWriteFailedText;
      if (m_h.errorBox) m_h.errorBox(kWriteFailedBox, "Ошибка");
    } else {
      statusText = kWriteDoneText;
    }
    QueryConnection();
    notify();
    if (m_h.writeDone) m_h.writeDone();
    return;
  }
  Timer1Timer();
}

void VoiceExchange::scheduleWriteParts() {
  // The low six bits include the four mappers at bits 0 to 3. With ds off and firmware 1030 the
  // progress maximum goes from 1 to 7.
  wrFlags |= 0x003F;
  progressMax += 6;
  if (dsEnabled) {
    wrFlags |= kWrPool;
    ++progressMax;
    if (phonesInUse()) {
      wrFlags |= kWrPhones;
      ++progressMax;
    }
  }
  if (firmware > 1031)
    for (int i = 0; i < kSubBoards; ++i)
      if (m_img.subTypes[std::size_t(i)] == kJy08) ++progressMax;
  if (firmware >= 1036) ++progressMax;
}

bool VoiceExchange::writeAckGate(std::uint16_t bit, const std::uint8_t* d, std::size_t len, bool anyStatus) {
  if (!(wrWack & bit)) return false;
  // Any status but 1 leaves both bits set, so the batch does not complete and the part is sent
  // again by a later pass, until the silence limit ends the write.
  if (anyStatus || (len >= 1 && d[0] == 1)) {
    acceptWrite(bit);
    return true;
  }
  return false;
}

bool VoiceExchange::HandleReply(std::uint16_t port, const std::uint8_t* d, std::size_t len) {
  // Read replies with their minimum lengths.
  auto readReply = [&](std::uint16_t bit, std::size_t minLen) {
    // A reply that was not awaited or is too short is ignored, though its port is still reported
    // as handled. This also keeps a repeated reply from advancing the progress twice.
    return (rdWack & bit) && len >= minLen;
  };
  if (port >= 0x1400 && port <= 0x1403) {
    // Write ports count from bit 0, read ports from bit 1: an answer on 0x1402 is write bit
    // 0x0004, while read data for the same mapper on 0x1406 is bit 0x0008.
    const std::uint16_t bit = std::uint16_t(1u << (port - 0x1400));
    if (wrWack & bit) {
      writeAckGate(bit, d, len, false);
      checkWriteComplete();
    }
    return true;
  }
  if (port >= 0x1404 && port <= 0x1407) {
    const int n = port - 0x1404;
    const std::uint16_t bit = std::uint16_t(2u << n);
    if (readReply(bit, 64)) {
      std::memcpy(m_img.mapper[std::size_t(n)].data(), d, 64);
      log(voiceFmt("Recieve_map %d", unsigned(n)));
      acceptRead(bit);
      checkReadComplete();
    }
    return true;
  }
  switch (port) {
    case 0x1408:
      if (wrWack & kWrConf) {
        // The further parts must be flagged before checkWriteComplete runs, or it would find
        // wrFlags empty and end the write after the settings.
        if (writeAckGate(kWrConf, d, len, false)) scheduleWriteParts();
        checkWriteComplete();
      }
      return true;
    case 0x1409:
      if (readReply(kRdConf, 15)) {
        log("Recieve_conf");
        // A reply may hold 15 bytes or more and at most 20 are taken. Clearing first makes the
        // missing ones zero instead of leaving values from an earlier read.
        m_img.general.fill(0);
        std::memcpy(m_img.general.data(), d, std::min<std::size_t>(len, 20));
        acceptRead(kRdConf);
        checkReadComplete();
      }
      return true;
    case 0x140E:
      if (readReply(kRdIdent, 4)) {
        for (int i = 0; i < 4; ++i) boardIdentity[std::size_t(i)] = d[i];
        identified = true;
        acceptRead(kRdIdent);
        checkReadComplete();
      }
      return true;
    case 0x140F:
      if (len < 6) return true;
      isConnection = true;
      eepState = d[5];
      eepKnown = true;
      log(voiceFmt("Receive common. eep_state=%02x", eepState));
      if (eepState == 0) log("Отсутствует внешняя EEPROM");
      if (eepState == 1) log("Внешняя EEPROM пуста или повреждена");
      // Starts the queued work right away. This is what sends the first batch after
      // StartConfigRead or StartConfigWrite.
      Timer1Timer();
      return true;
    case 0x1410:
      if (wrWack & kWrKisw) {
        writeAckGate(kWrKisw, d, len, firmware < 1026);
        checkWriteComplete();
      }
      return true;
    case 0x1411:
      if (readReply(kRdKisw, 32)) {
        log("Recived_ki_sw");
        for (int k = 0; k < kSubBoards; ++k) {
          // Start and mask alternate, so sub-board 3 is in bytes 6 and 7.
          m_img.kiswStart[std::size_t(k)] = d[2 * k];
          m_img.kiswMask[std::size_t(k)] = d[2 * k + 1];
        }
        acceptRead(kRdKisw);
        checkReadComplete();
      }
      return true;
    case 0x1412:
      if (readReply(kRdSubIds, 18)) {
        log("Recived_identif_ko");
        for (int i = 0; i < kSlots; ++i) m_img.subIds[std::size_t(i)] = d[i];
        acceptRead(kRdSubIds);
        checkReadComplete();
      }
      return true;
    case 0x1413:
      if (wrWack & kWrIdko) {
        acceptWrite(kWrIdko);
        if (firmware > 1031) {
          for (auto& w : m_img.jyWriteImage) w.fill(0);
          // Each acknowledged record lowers a board's count by one, so on firmware 1034 and 1035 a
          // board is finished after two of them.
          const std::uint32_t times = (firmware == 1034 || firmware == 1035) ? 2 : 1;
          for (int i = 0; i < kSubBoards; ++i)
            m_img.jyPending[std::size_t(i)] = m_img.subTypes[std::size_t(i)] == kJy08 ? times : 0;
          if (anyPending(m_img.jyPending)) wrFlags |= kWrJy08;
        }
        if (firmware >= 1038) {
          for (int i = 0; i < kSubBoards; ++i) {
            const bool mz = m_img.subTypes[std::size_t(i)] == kMz06;
            m_img.mzPending[std::size_t(i)] = mz ? 1 : 0;
            // Slots configured as another kind lose their stored МЦ-06 record, so the image keeps
            // records just for the boards about to be written.
            if (!mz) m_img.mz06[std::size_t(i)].fill(0);
          }
          if (anyPending(m_img.mzPending)) wrFlags |= kWrMz06;
          writeResult = 0;
          wrFlags |= kWrApply;
        }
        checkWriteComplete();
      }
      return true;
    case 0x1414:
      if (readReply(kRdSubState, 36)) {
        log("Recived_ko_state");
        for (int i = 0; i < kSlots; ++i) {
          m_img.subState[std::size_t(i)] = d[i];
          // The reply is 18 states followed by 18 kinds: slot 2 has its state in byte 2 and its
          // kind in byte 20.
          m_img.subTypes[std::size_t(i)] = d[18 + i];
        }
        acceptRead(kRdSubState);
        auto kindOf = [this](int i, unsigned k) {
          // A board counts if either the configured or the installed kind matches. The installed
          // kinds come from the 0x1412 reply, which is why kOrder asks for that port before
          // 0x1414.
          return m_img.subTypes[std::size_t(i)] == k || m_img.subIds[std::size_t(i)] == k;
        };
        if (firmware > 1031) {
          for (int i = 0; i < kSubBoards; ++i) m_img.jyPending[std::size_t(i)] = kindOf(i, kJy08) ? 1 : 0;
          if (anyPending(m_img.jyPending)) {
            rdFlags |= kRdJy08;
            ++progressMax;
          }
        }
        if (firmware >= 1038) {
          for (int i = 0; i < kSubBoards; ++i) m_img.mzPending[std::size_t(i)] = kindOf(i, kMz06) ? 1 : 0;
          if (anyPending(m_img.mzPending)) {
            rdFlags |= kRdMz06;
            ++progressMax;
          }
        }
        checkReadComplete();
      }
      return true;
    case 0x1415: {
      if (!(wrFlags & kWrJy08) || len < 1) return true;
      log(voiceFmt("Conf_write jy_08 %d", d[0]));
      writeTicks = 0;
      // Records are 17 bytes after the count byte, and one cut short is skipped. A count of 2
      // needs 35 bytes; with 30, only the first record is used.
      for (std::size_t i = 0; i < d[0] && 1 + 17 * (i + 1) <= len; ++i) {
        const std::uint8_t slot = d[1 + 17 * i];
        if (slot < kSubBoards && m_img.jyPending[slot]) {
          ++progressPos;
          --m_img.jyPending[slot];
        }
      }
      wrWack &= std::uint16_t(~kWrJy08);
      // While boards remain pending the part keeps its flag, and the next batch sends the next
      // boards. The awaited bit is cleared either way so that the batch can complete.
      if (!anyPending(m_img.jyPending)) wrFlags &= std::uint16_t(~kWrJy08);
      checkWriteComplete();
      return true;
    }
    case 0x1416: {
      if (!(rdFlags & kRdJy08) || len < 1) return true;
      log(voiceFmt("Recived_resis_jy_08, num: %d", d[0]));
      for (std::size_t i = 0; i < d[0] && 1 + 17 * (i + 1) <= len; ++i) {
        const std::uint8_t* r = d + 1 + 17 * i;
        unsigned slot = r[0];
        // On these versions the board number in the record is not used. One board was asked for,
        // the first pending one, so the record is taken as its answer.
        if (firmware == 1034 || firmware == 1035) slot = unsigned(firstPending(m_img.jyPending));
        log(voiceFmt("  Recived_resis_jy_08, board: %d", slot));
        if (slot >= unsigned(kSubBoards)) continue;
        std::memcpy(m_img.jyIn[slot].data(), r + 1, 8);
        std::memcpy(m_img.jyOut[slot].data(), r + 9, 8);
        m_img.jyPending[slot] = 0;
        readTicks = 0;
      }
      if (anyPending(m_img.jyPending)) {
        rdWack &= std::uint16_t(~kRdJy08);
      } else {
        acceptRead(kRdJy08);
      }
      checkReadComplete();
      return true;
    }
    case 0x141E:
      if (wrWack & kWrPool) {
        // The gate has just cleared the pool bit, so for firmware 1027 to 1037 the init request is
        // added by whichever of the pool and telephone answers comes last. If the pool is answered
        // first, kWrPhones is still awaited and the 0x141F case adds it.
        if (writeAckGate(kWrPool, d, len, false) && firmware >= 1027 && firmware < 1038 &&
            !(wrWack & (kWrPool | kWrPhones)))
          wrFlags |= kWrDsInit;
        checkWriteComplete();
      }
      return true;
    case 0x141F:
      if (wrWack & kWrPhones) {
        if (writeAckGate(kWrPhones, d, len, false) && firmware >= 1027 && !(wrWack & (kWrPool | kWrPhones)))
          wrFlags |= kWrDsInit;
        checkWriteComplete();
      }
      return true;
    case 0x1420:
      if (readReply(kRdPool, 16)) {
        log("Receive_ds_ts_pool");
        DecodeDsPool(m_img, d);
        acceptRead(kRdPool);
        checkReadComplete();
      }
      return true;
    case 0x1421:
      if (readReply(kRdPhones, 2)) {
        log("Receive_ds_phones");
        DecodePhones(m_img, d, len, firmware, phoneWireInUse());
        log(voiceFmt("ds_phones_num = %d", unsigned(m_img.dsPhonesNum)));
        acceptRead(kRdPhones);
        checkReadComplete();
      }
      return true;
    case 0x1427:
      if (wrWack & kWrDsInit) {
        writeAckGate(kWrDsInit, d, len, false);
        checkWriteComplete();
      }
      return true;
    case 0x143C:
      if (wrWack & kWrApply) {
        const bool ok = len >= 1 && d[0] == 1;
        log(ok ? "Confirm_Send_apply, Ok" : "Confirm_Send_apply, Error");
        // Any answer completes this part, unlike the others that need status 1. The result is kept
        // for checkWriteComplete instead of repeating the request.
        writeResult = ok ? 0 : -1;
        acceptWrite(kWrApply);
        checkWriteComplete();
      }
      return true;
    case 0x143E: {
      if (!(wrFlags & kWrMz06) || len < 2) return true;
      log(voiceFmt("conf_write_mz06 jy_08 %d", d[1]));
      writeTicks = 0;
      for (std::size_t i = 0; i < d[1] && 2 + i < len; ++i) {
        const std::uint8_t slot = d[2 + i];
        if (slot >= kSubBoards) continue;
        if (m_img.mzPending[slot]) ++progressPos;
        m_img.mzPending[slot] = 0;
      }
      wrWack &= std::uint16_t(~kWrMz06);
      if (!anyPending(m_img.mzPending)) wrFlags &= std::uint16_t(~kWrMz06);
      checkWriteComplete();
      return true;
    }
    case 0x143F: {
      if (len < 1 || d[0] != 1) return false;  // byte 0 = 2: the МЦ-06 window's state
      if (!(rdFlags & kRdMz06) || len < 2) return true;
      log("recived_mz06");
      for (std::size_t i = 0; i < d[1] && 2 + 14 * (i + 1) <= len; ++i) {
        const std::uint8_t* r = d + 2 + 14 * i;
        // Each record is a slot byte and 13 data bytes. A slot out of range is skipped before it
        // is used as an index.
        if (r[0] >= kSubBoards) continue;
        std::memcpy(m_img.mz06Received[r[0]].data(), r + 1, 13);
        m_img.mzPending[r[0]] = 0;
        readTicks = 0;
      }
      if (anyPending(m_img.mzPending)) {
        rdWack &= std::uint16_t(~kRdMz06);
      } else {
        acceptRead(kRdMz06);
        // The records are gathered aside and taken over together once no board is pending, so a
        // read that breaks off halfway leaves the earlier mz06 data whole.
        m_img.mz06 = m_img.mz06Received;
      }
      checkReadComplete();
      return true;
    }
    case 0x140B:
      if (len >= 1 && d[0] == 1) {
        errorResetPending = false;
        errorStatusText = "Ошибки сброшены";
        notify();
      }
      return true;
    case 0x140C:
      if (len >= 1 && d[0] == 1) {
        errorStopPending = false;
        errorStatusText = "Прием ошибок остановлен";
        notify();
      }
      return true;
    default:
      return false;
  }
}

void VoiceExchange::Tmr1Timer() {
  if (rdFlags) {
    ++readTicks;
    log(voiceFmt("Timeout_rec_map_conf %d:%d", readTicks, silenceLimit));
    // The limit must be exceeded, not reached: with a limit of 5 the sixth silent tick ends the
    // read. All state is cleared before the error box is raised, so a hook that calls back in
    // finds no read running.
    if (readTicks > silenceLimit) {
      readTicks = 0;
      rdFlags = rdWack = 0;
      waitAckCnt = 0;
      progressShown = false;
      QueryConnection();
      tmr1On = false;
      statusText = kReadTimeoutText;
      notify();
      if (m_h.errorBox) m_h.errorBox(kReadFailedBox, "Ошибка");
    }
  }
  if (wrFlags) {
    ++writeTicks;
    if (writeTicks > silenceLimit) {
      writeTicks = 0;
      wrFlags = wrWack = 0;
      waitAckCnt = 0;
      QueryConnection();
      progressShown = false;
      tmr1On = false;
      statusText = kWriteTimeoutText;
      notify();
      if (m_h.errorBox) m_h.errorBox(kWriteFailedBox, "Ошибка");
    }
  }
}

void VoiceExchange::startErrorReception() {
  timer2On = true;
  send(0x140A, {kAsk});
}

void VoiceExchange::OpenErrorReception() {
  errorWindowActive = true;
  // Stays set until OnErrorCounters sees the first counters, so each pass repeats the start
  // request. Running the pass now avoids waiting for the timer, and also repeats the open parts of
  // a running transfer.
  errorStartPending = true;
  Timer1Timer();
}

void VoiceExchange::StopErrorReception() {
  timer2On = false;
  errorWindowActive = false;
  errorStartPending = false;
  // Closing cancels a start not yet answered and keeps asking the board to stop until 0x140C
  // confirms with status 1.
  errorStopPending = true;
  Timer1Timer();
}

void VoiceExchange::RequestErrorReset() {
  errorResetPending = true;
  Timer1Timer();
}

void VoiceExchange::OnErrorCounters(bool restart) {
  errorStartPending = false;
  errorSilenceTicks = 0;
  errorStatusText = "Идет прием ошибок...";
  // Asks for the next counters directly, without setting errorStartPending, so this request is not
  // repeated by later passes.
  if (restart) startErrorReception();
  notify();
}

void VoiceExchange::Timer2Timer() {
  if (!errorWindowActive) return;
  // Silence changes only the status text. The window stays active and the count starts over, so
  // counters arriving later bring back the normal text.
  if (++errorSilenceTicks > silenceLimit) {
    errorSilenceTicks = 0;
    errorStatusText = "Прием ошибок остановлен из-за длительного отсутствия связи с платой";
    notify();
  }
}

}  // namespace devices::voice

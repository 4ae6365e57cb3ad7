// The device side of a configuration transfer: register requests, the answers that store, verify and
// acknowledge them, and the basic configuration query's answer.
#include "devices/line_kit/kit_device.h"
#include "devices/line_kit/kit_image.h"

#include <algorithm>

namespace devices::kit {

namespace {
// Both bits are up while a finished write is read back, so ending a transfer has to clear the two
// together.
constexpr std::uint32_t kKitTransfer = kStConfigRead | kStConfigWrite;

// The editor's box when a register request went unanswered too often (a write's read-back counts as the write).
const char* kitSilentText(bool write) {
  return write ? "Устройство не отвечает на запись конфигурации.\n\nПовторите запись!"
               : "Устройство не отвечает на чтение конфигурации.\n\nПовторите чтение!";
}
}  // namespace

// The flag is up exactly while box() runs. Callers test ConfigDialog again after this call instead
// of relying on an earlier test.
void TDevice::configBox(KitConfigUi::Box kind, const std::string& text) {
  if (!ConfigDialog) return;
  m_ctx.kitFlags() |= kKitModalBox;
  ConfigDialog->box(kind, text);
  m_ctx.kitFlags() &= ~kKitModalBox;
}

// Asks for the next block of PendingMap; false means nothing is pending, which registerValues
// takes as the end of the read. A regenerator is asked for one register at a time, low byte first,
// so 384 goes out as 0x80, 0x01. Other devices get a block request at their node address.
bool TDevice::SendReadRequest() {
  const auto b = NextPendingBlock(PendingMap);
  if (!b) return false;
  // The answer must start at this register, or it counts as one for another request.
  XferIndex = b->first;
  XferRetry = 3;
  if (isRegenerator()) {
    const std::uint8_t p[4] = {requestAddress(), 0x0B, std::uint8_t(b->first), std::uint8_t(b->first >> 8)};
    m_ctx.sendKit(p);
    ++RequestsSent;
    XferCount = 1;
  } else {
    XferCount = b->count;
    m_ctx.sendDirect(NodeAddress, DirectReadRequest(*b));
  }
  return true;
}

// The values come from ConfigImage, so the working copy must be committed before the first call.
bool TDevice::SendWriteRequest() {
  const auto b = NextPendingBlock(PendingMap);
  if (!b) return false;
  XferIndex = b->first;
  XferRetry = 3;
  if (isRegenerator()) {
    const std::uint8_t p[5] = {requestAddress(), 0x0C, std::uint8_t(b->first), std::uint8_t(b->first >> 8),
                               ConfigImage[b->first]};
    m_ctx.sendKit(p);
    ++RequestsSent;
    XferCount = 1;
  } else {
    XferCount = b->count;
    m_ctx.sendDirect(NodeAddress, DirectWriteRequest(*b, ConfigImage));
  }
  return true;
}

namespace {
// A regenerator transfers register 384 alone.
void kitMarkTransferRegisters(TDevice& d) {
  d.PendingMap = {};
  if (d.isRegenerator()) MarkRegisters(d.PendingMap, 384, 1);
  else MarkRegisters(d.PendingMap, 0, kImageRegisters);
}
}  // namespace

bool TDevice::StartConfigRead() {
  DoneMap = {};
  XferRepeats = 0;
  kitMarkTransferRegisters(*this);
  StateFlags |= kStConfigRead;
  if (SendReadRequest()) return true;
  // Nothing was pending, so no answer would ever take the flag down.
  StateFlags &= ~kStConfigRead;
  return false;
}

// Commits WorkImage to ConfigImage before anything is sent, because the write requests, the check
// of acknowledgements and the read-back comparison all use ConfigImage.
bool TDevice::StartConfigWrite() {
  const KitImageKind k = kitImageKind(DeviceKind);
  DoneMap = {};
  XferRepeats = 0;
  if (isRegenerator()) MarkRegisters(DoneMap, 384, 1);
  else MarkRegisters(DoneMap, 0, kImageSize);
  CommitWorkImage(WorkImage, ConfigImage, DoneMap, k, false, KitCommitForm::MapperDump);
  if (!isRegenerator()) WriteMapperDump(m_ctx.mapperDumpPath(), ConfigImage);
  kitMarkTransferRegisters(*this);
  // The read flag has to be down here: configAnswer accepts write acknowledgements only while no
  // read is running.
  StateFlags = (StateFlags & ~kStConfigRead) | kStConfigWrite;
  if (SendWriteRequest()) return true;
  StateFlags &= ~kStConfigWrite;
  return false;
}

// Ends a transfer or query silently, without the box and dialog calls of transferFailed.
void TDevice::AbortTransfer() {
  StateFlags &= ~std::uint32_t(kKitTransfer | kStConfigQuery);
  PendingMap = {};
  DoneMap = {};
}

// Counts down the wait for an answer. After a request sets XferRetry to 3, two calls only count
// and the third repeats the request. PendingMap is unchanged by then, so the same block goes out
// again.
void TDevice::transferTurn() {
  if (XferRetry) --XferRetry;
  if (XferRetry) return;
  if (XferRepeats >= kKitTransferRepeats) {
    transferFailed(kitSilentText(StateFlags & kStConfigWrite));
    return;
  }
  ++XferRepeats;
  // The read flag is tested first, because during the read-back both flags are up and the
  // outstanding request is a read.
  if (StateFlags & kStConfigRead) SendReadRequest();
  else SendWriteRequest();
}

void TDevice::transferFailed(const std::string& text) {
  // Taken before the flags are cleared, since the texts below depend on it. The transfer is
  // already ended when the box opens.
  const bool write = StateFlags & kStConfigWrite;
  StateFlags &= ~kKitTransfer;
  PendingMap = {};
  DoneMap = {};
  XferRepeats = 0;
  configBox(KitConfigUi::Box::Error, text);
  if (ConfigDialog) {
    ConfigDialog->progressReset();
    ConfigDialog->status(write ? "Повторите запись!" : "Повторите чтение!");
    ConfigDialog->transferFailed(write);
  }
}

// Takes the values of a read or of the read-back after a write. Only the registers received leave
// PendingMap, so a short answer makes the next request start at the first one missing.
void TDevice::registerValues(std::size_t first, const std::uint8_t* v, std::size_t count) {
  if (first != XferIndex) {
    // An answer for another register: the outstanding request goes again, as one of its repeats.
    if (XferRepeats >= kKitTransferRepeats) {
      transferFailed(kitSilentText(StateFlags & kStConfigWrite));
      return;
    }
    ++XferRepeats;
    SendReadRequest();
    return;
  }
  XferRepeats = 0;
  const bool verifying = StateFlags & kStConfigWrite;
  for (std::size_t i = 0; i < count && first + i < kImageSize; ++i) {
    const std::size_t r = first + i;
    // The read-back compares with ConfigImage and leaves WorkImage alone; one differing register
    // fails the whole write.
    if (verifying && v[i] != ConfigImage[r]) {
      transferFailed("При записи конфигурации произошла ошибка.\n\nПовторите запись!");
      return;
    }
    if (!verifying) WorkImage[r] = v[i];
    MarkRegisters(DoneMap, r, 1);
    ClearRegisters(PendingMap, r, 1);
    if (ConfigDialog) ConfigDialog->progressStep();
  }
  if (!SendReadRequest()) readComplete();
}

// Reached when no register is pending. If the write flag is still up, this was the read-back, and
// the write is reported as done instead of a read.
void TDevice::readComplete() {
  StateFlags &= ~std::uint32_t(kStConfigRead);
  const KitImageKind k = kitImageKind(DeviceKind);
  if (StateFlags & kStConfigWrite) {
    StateFlags &= ~std::uint32_t(kStConfigWrite);
    if (!ConfigDialog) return;
    ConfigDialog->status("Запись конфигурации успешно завершена");
    ConfigDialog->progressReset();
    ConfigDialog->transferDone(true);
    if (DeviceKind == 0x40) {
      configBox(KitConfigUi::Box::Info, "Запись конфигурации успешно завершена.");
    } else {
      configBox(KitConfigUi::Box::Info,
                "Запись конфигурации успешно завершена.\nУстановки вступят в силу после рестарта модема.");
      if (ConfigDialog) ConfigDialog->restartAction();
    }
    return;
  }
  if (DeviceKind == 0x40) {
    CommitWorkImage(WorkImage, ConfigImage, DoneMap, k, false);
    if (ConfigDialog) ConfigDialog->status("Чтение конфигурации завершено");
  } else if (ImageValid(WorkImage)) {
    configBox(KitConfigUi::Box::Info, "Чтение конфигурации завершено");
    if (ConfigDialog) ConfigDialog->status("Чтение конфигурации завершено");
    // With a second E1 the shift is done only if bit 0x02 of register 384 is set and bit 0x04 of
    // 383 is clear, that is, line B is not blocked and the port mode is not 0. It must precede the
    // commit, which passes the shifted mapper on.
    if (!k.secondE1 || ((WorkImage[384] & 0x02) && !(WorkImage[383] & 0x04))) ShiftMapper(WorkImage, KitShift::Load);
    CommitWorkImage(WorkImage, ConfigImage, DoneMap, k, true, KitCommitForm::MapperDump);
    WriteMapperDump(m_ctx.mapperDumpPath(), ConfigImage);
  } else {
    configBox(KitConfigUi::Box::Warning, "Модем не содержит конфигурации!");
    if (ConfigDialog) ConfigDialog->status("Модем не содержит конфигурации!");
    // ConfigImage is not committed on this path; only the working copy is reset.
    ResetWorkImage(WorkImage, k);
  }
  if (ConfigDialog) {
    ConfigDialog->progressReset();
    ConfigDialog->transferDone(false);
  }
}

void TDevice::writeAcknowledged(std::size_t first, std::size_t count) {
  if (first == XferIndex) {
    XferRepeats = 0;
    for (std::size_t i = 0; i < count && first + i < kImageSize; ++i) {
      MarkRegisters(DoneMap, first + i, 1);
      ClearRegisters(PendingMap, first + i, 1);
      if (ConfigDialog) ConfigDialog->progressStep();
    }
  } else if (XferRepeats >= kKitTransferRepeats) {
    transferFailed(kitSilentText(true));
    return;
  } else {
    ++XferRepeats;  // the same request goes again
  }
  if (SendWriteRequest() || !ConfigDialog) return;
  // Every register is written: read them back to verify.
  kitMarkTransferRegisters(*this);
  // The write flag stays up beside this one. That pair makes configAnswer drop late write
  // acknowledgements, registerValues compare instead of store, and readComplete report a write.
  StateFlags |= kStConfigRead;
  ConfigDialog->progressReset();
  ConfigDialog->status("Производится проверка записанной конфигурации...");
  SendReadRequest();
}

// An answer that does not fit the current state is ignored, and one of the wrong length goes to
// bad(). Only an accepted answer reaches changed() at the end.
void TDevice::configAnswer(const std::uint8_t* r, std::size_t n) {
  const bool reading = StateFlags & kStConfigRead;
  const bool writing = (StateFlags & kStConfigWrite) && !reading;
  switch (r[1]) {
    case 0x8A:
      if (!(StateFlags & kStConfigQuery)) return;
      if (n != 3) return bad();
      StateFlags &= ~std::uint32_t(kStConfigQuery);
      if (ConfigDialog) ConfigDialog->dipConfig(r[2]);
      break;
    case 0x8B:
      if (!reading) return;
      if (n != 5) return bad();
      registerValues(std::size_t(r[2] | (r[3] << 8)), r + 4, 1);
      break;
    case 0x91: {
      if (!reading) return;
      if (n < 5) return bad();
      const std::size_t first = std::size_t(r[2] | (r[3] << 8));
      // Cut at the values the answer holds and, verifying, at the block asked for.
      std::size_t count = std::min<std::size_t>(r[4], n - 5);
      if (StateFlags & kStConfigWrite) count = std::min<std::size_t>(count, XferCount);
      registerValues(first, r + 5, count);
      break;
    }
    case 0x8C: {
      if (!writing) return;
      if (n != 5) return bad();
      const std::size_t reg = std::size_t(r[2] | (r[3] << 8));
      const bool ok = reg < kImageSize && r[4] == ConfigImage[reg];
      // An echo with the wrong value is passed as an index that matches no register, so
      // writeAcknowledged repeats the request or gives up at the limit.
      writeAcknowledged(ok ? reg : ~std::size_t(0), 1);
      break;
    }
    case 0x92: {
      if (!writing) return;
      if (n < 5) return bad();
      // The cap keeps an acknowledgement from clearing registers that were not in the block sent.
      writeAcknowledged(std::size_t(r[2] | (r[3] << 8)), std::min<std::size_t>(r[4], XferCount));
      break;
    }
    default: return;
  }
  changed();
}

}  // namespace devices::kit

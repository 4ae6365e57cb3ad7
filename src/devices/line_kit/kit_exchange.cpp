// Line path kit exchange.
#include "devices/line_kit/kit_exchange.h"

namespace devices::kit {

// Carries the kit's traffic between the network and the chain. Received datagrams wait in a ring
// until DispatchAnswers drains it, checks them and passes them to the device found by chain
// address or sender node; Tick runs the polls, and requests leave through sendKit and sendDirect.
// Until setup has made a chain, no answer is dispatched. m_busy counts answers and boxes in
// progress, so that a release asked for meanwhile waits. Node addresses are compared as numbers,
// first byte highest: {1, 2, 3, 4} is 0x01020304.
std::uint32_t kitNodeValue(const common::Addr4& a) {
  return (std::uint32_t(a[0]) << 24) | (std::uint32_t(a[1]) << 16) | (std::uint32_t(a[2]) << 8) | a[3];
}

KitExchange::~KitExchange() {
  setAccepting(false);
  releaseNow();
}

void KitExchange::rxPut(std::uint16_t port, const common::Addr4& source, std::size_t length,
                        const std::uint8_t* data) {
  // The acquire load pairs with the release store in setAccepting: a receive thread that sees true
  // also sees what was written before it.
  if (!m_accepting.load(std::memory_order_acquire)) return;
  if (m_ring.put(port, kitNodeValue(source), length, data)) m_log.sent({data, length});
}

void KitExchange::setup(const common::Addr4& board, const std::string& logPath) {
  releaseNow();
  m_board = board;
  if (!logPath.empty()) m_log.open(logPath);
  m_chain = std::make_unique<KitChain>(*this);
  // Both callbacks look at ui when they run, so handlers assigned after setup still take effect.
  m_chain->onRelease = [this](TDevice& d) {
    if (ui.released) ui.released(d);
  };
  m_chain->onLayout = [this] {
    if (ui.layout) ui.layout();
  };
  m_ring.clear();
  m_closeWanted = false;
}

void KitExchange::release() {
  if (m_busy) {
    // An answer or a box is still on the call stack; freeing the chain now would destroy the
    // device it works on.
    m_releaseWanted = true;
    return;
  }
  releaseNow();
}

void KitExchange::releaseNow() {
  m_releaseWanted = false;
  m_chain.reset();
  m_ring.clear();
  m_log.close();
}

void KitExchange::sendKit(std::span<const std::uint8_t> payload) {
  const auto frame = buildKitFrame(payload);
  // Byte 0, the length, is logged but not sent: a 3-byte payload makes a 5-byte frame, of which 4
  // bytes go out.
  const std::uint32_t n =
      m_send ? m_send(m_board, kKitPort, std::span<const std::uint8_t>(frame).subspan(1)) : 0;
  sentThisSecond.fetch_add(n, std::memory_order_relaxed);
  m_log.sent(frame);
}

void KitExchange::sendDirect(std::uint32_t node, std::span<const std::uint8_t> data) {
  const common::Addr4 a{std::uint8_t(node >> 24), std::uint8_t(node >> 16), std::uint8_t(node >> 8),
                        std::uint8_t(node)};
  const std::uint32_t n = m_send ? m_send(a, kDirectPort, data) : 0;
  sentThisSecond.fetch_add(n, std::memory_order_relaxed);
}

void KitExchange::warnBox(TDevice& device, const std::string& text) {
  if (!ui.warn) return;
  m_flags |= kKitModalBox;
  ++m_busy;
  ui.warn(device, text);
  --m_busy;
  m_flags &= ~kKitModalBox;
}

bool KitExchange::DispatchAnswers() {
  std::uint16_t port = 0;
  std::uint32_t source = 0;
  std::size_t length = 0;
  KitRecord data{};
  // Handling an answer may run a box's event loop, so a wanted release or close is looked for
  // again before each record.
  while (m_chain && !m_releaseWanted && !m_closeWanted && m_ring.get(port, source, length, data)) {
    if (port == kKitPort) {
      // Only the board itself speaks for its chain.
      if (source != kitNodeValue(m_board)) continue;
      receivedThisSecond.fetch_add(std::uint32_t(length), std::memory_order_relaxed);
      handleKitAnswer(data, length);
    } else if (port == kDirectPort) {
      receivedThisSecond.fetch_add(std::uint32_t(length), std::memory_order_relaxed);
      KitRecord rec{};
      if (!directAnswerRecord({data.data(), length}, rec)) continue;
      if (TDevice* d = m_chain->FindByNodeAddress(source)) {
        ++d->AnswersReceived;
        ++m_busy;
        // The record is one byte longer than the datagram: all of it is the answer.
        d->ParseAnswer(rec.data(), length + 1);
        --m_busy;
      }
    }
  }
  if (m_releaseWanted) releaseNow();
  return m_chain && !m_closeWanted;
}

void KitExchange::handleKitAnswer(KitRecord& rec, std::size_t length) {
  // Unescaping shortens the length even when the check byte then fails, so the received length is
  // kept for the error log.
  const std::size_t received = length;
  const KitUnescape u = unescapeKitAnswer(rec.data(), length);
  if (u != KitUnescape::Ok || length < 3 || length > kKitAnswerMax) {
    m_log.error({rec.data(), u == KitUnescape::Ok ? length : received});
    return;
  }
  m_log.answer({rec.data(), length});
  const std::size_t n = length - 1;  // the check byte is not part of the answer
  // 0x7E becomes 1 and 0xFE becomes 0x81; the log entry above was made with the byte as received.
  rec[0] = kitChainAddress(rec[0]);
  KitChain::Find found = KitChain::Beyond;
  TDevice* d = m_chain->FindByChainAddress(rec[0], found);
  const std::uint8_t code = rec[1];
  if (found == KitChain::Found) {
    ++d->AnswersReceived;
    // These codes are parsed even with the info window closed; the others are then counted but not
    // decoded.
    const bool always = code == 0x81 || code == 0x88 || code == 0x89 || code == 0x8B || code == 0x8C;
    if (always || d->InfoOpen) {
      ++m_busy;
      d->ParseAnswer(rec.data(), n);
      --m_busy;
    }
    return;
  }
  if (code == 0x81 && n >= 4 && !isSupportedKitDevice(rec[2], rec[3])) {
    if (!m_newDeviceShowing && !suppressNewDevice && ui.newDevice) {
      m_flags |= kKitModalBox;
      m_newDeviceShowing = true;
      ++m_busy;
      const bool goOn = ui.newDevice();
      --m_busy;
      m_newDeviceShowing = false;
      m_flags &= ~kKitModalBox;
      if (!goOn) {
        m_closeWanted = true;
        return;
      }
      if (m_releaseWanted || !m_chain) return;
      // The chain may have changed while the box was up, so the slot is looked up again. After
      // going on, an unsupported device can still take a free slot.
      found = KitChain::Beyond;
      m_chain->FindByChainAddress(rec[0], found);
    }
  }
  if (found == KitChain::FreeSlot) {
    if (code == 0x81) m_chain->AddIdentifiedDevice(rec.data(), n);
    return;
  }
  m_log.error({rec.data(), length});
}

std::string KitExchange::Tick(bool tiling) {
  const std::uint32_t s = sentThisSecond.exchange(0), r = receivedThisSecond.exchange(0);
  totalSent += s;
  totalReceived += r;
  const std::string text = "Записано: " + std::to_string(s) + " (" + std::to_string(totalSent) + ")   Считано: " +
                           std::to_string(r) + " (" + std::to_string(totalReceived) + ")";
  if (m_chain) {
    // A box opened while an answer was handled holds the answers back in the ring until it closes: the polls of
    // that time are not silence, so they count as polls under a box.
    const bool held = m_busy > 0 && !(m_flags & kKitModalBox);
    if (held) m_flags |= kKitModalBox;
    m_chain->RunPollTick();
    if (held) m_flags &= ~kKitModalBox;
    // Removal waits until no answer is in progress, as that answer may still be using the device.
    if ((m_flags & kKitLostWaiting) && !m_busy) m_chain->RemoveLostDevices(tiling);
  }
  return text;
}

}  // namespace devices::kit

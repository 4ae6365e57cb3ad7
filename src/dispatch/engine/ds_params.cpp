// Operations 4 and 11 (parameters), 12 and 13 (trace block), 14 and 15 (call queues) and their codecs.
#include "dispatch/engine/ds_params.h"

#include <algorithm>
#include <cstring>

#include "common/ByteReader.h"
#include "common/crc16.h"
#include "dispatch/engine/dsnet.h"

namespace dispatch::engine {

namespace {

// Builds and parses the byte layouts of node parameters and the call-queue image, and runs the
// exchanges that carry them. The codecs are free functions without state; the DsNet methods
// collect settings, pass them through a codec and report by setProgress and setResult. The writes
// and both trace operations share flaggedExchange, which serves up to four nodes at once: a flag
// on the node says it has work, and the consume callback clears it when the node is finished. The
// two reads talk to one given node and keep what they decode in m_paramBlock and m_queueConfigs.
constexpr std::uint16_t kParamsShortFrom = 0x0307, kParamsTraceFrom = 0x030F, kParamsNewReplyFrom = 0x0310;
constexpr std::uint16_t kParamsRadioFrom = 0x0313, kParamsOptionsFrom = 0x0314;
// Added to the node's own timeout on each send, so a node with a 500 ms timeout is given about 3 s
// before a repeat.
constexpr std::uint32_t kFlaggedExtraMs = 2500;
constexpr std::size_t kFlaggedSlots = 4;
// The header is 8 bytes with the CRC at 6, then the queue count. A record is 34 fixed bytes, then
// 6 bytes per agent number, then the agents text. Encoder and decoder both depend on these sizes.
constexpr std::size_t kQueueHeader = 10, kQueueRecordFixed = 34;

void paramsPutU16Be(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(std::uint8_t(v >> 8));
  out.push_back(std::uint8_t(v));
}


void paramsPutNumber(std::vector<std::uint8_t>& out, const phone_number_t& n) { out.insert(out.end(), n.begin(), n.end()); }

}  // namespace

// The payload grows by appended groups, so the order of the version tests is the wire order.
// Version 0x0313 gets 4 bytes, 10 of trace and 4 of radio, 18 in total; 0x0314 adds the 11 option
// bytes.
std::vector<std::uint8_t> dsParamsPayload(const DsSettings& s, std::uint16_t version) {
  // With the control codes off the nodes get prefix 255, which no dialled digit matches.
  const std::uint8_t prefix = s.codes_enabled ? s.code_prefix : std::uint8_t(0xFF);
  std::vector<std::uint8_t> out{s.num_digits, prefix, s.code_len, 0};
  // The oldest layout is the same four bytes padded with zeros to 48.
  if (version < kParamsShortFrom) {
    out.resize(48, 0);
    return out;
  }
  if (version >= kParamsTraceFrom) {
    // The first two trace words are held low byte first and go out high byte first; the rest of
    // the trace is plain bytes.
    paramsPutU16Be(out, common::loadU16Le(s.trace.data()));
    paramsPutU16Be(out, common::loadU16Le(s.trace.data() + 2));
    out.insert(out.end(), s.trace.begin() + 4, s.trace.end());
  }
  if (version >= kParamsRadioFrom) {
    out.push_back(s.rt_mode);
    paramsPutU16Be(out, s.keep_carrier_s);
    out.push_back(s.subs_rt_mode);
  }
  if (version >= kParamsOptionsFrom) out.insert(out.end(), s.options.begin(), s.options.end());
  return out;
}

// Tests run from the newest version down, so the first match wins. 0x030F is compared for equality
// because it alone answers with the raw block; older versions need just its first 89 bytes.
std::size_t dsParamsReplyMin(std::uint16_t version) {
  if (version >= kParamsOptionsFrom) return 28;
  if (version >= kParamsRadioFrom) return 17;
  if (version >= kParamsNewReplyFrom) return 11;
  if (version == kParamsTraceFrom) return kDsParamBlockSize;
  return 89;
}

// Each reply format ends up in one layout: digits at 0, prefix and code length at 1 and 2, trace
// at 89 to 98, radio settings at 99 to 102, options at 103 to 113. The size test comes first
// because the fixed offsets read below are covered by dsParamsReplyMin.
std::optional<std::array<std::uint8_t, 114>> dsParamBlockFromReply(std::span<const std::uint8_t> pl,
                                                                    std::uint16_t version, std::uint16_t nodeType) {
  if (pl.size() < dsParamsReplyMin(version)) return std::nullopt;
  std::array<std::uint8_t, 114> b{};
  // 0xFF is the prefix that stands for codes switched off; it remains when the reply carries no
  // prefix.
  b[1] = 0xFF;
  if (version >= kParamsNewReplyFrom) {
    b[0] = pl[0];
    common::storeU16Le(b.data() + 89, common::loadU16Be(pl.data() + 1));
    common::storeU16Le(b.data() + 91, common::loadU16Be(pl.data() + 3));
    std::copy_n(pl.data() + 5, 6, b.begin() + 93);
    if (version >= kParamsRadioFrom) {
      // The radio reply puts prefix and code length after the radio fields, at 15 and 16, while
      // the block keeps them at the front.
      b[1] = pl[15];
      b[2] = pl[16];
      b[99] = pl[11];
      common::storeU16Le(b.data() + 100, common::loadU16Be(pl.data() + 12));
      b[102] = pl[14];
    }
    if (version >= kParamsOptionsFrom) std::copy_n(pl.data() + 17, 11, b.begin() + 103);
    return b;
  }
  if (version == kParamsTraceFrom) {
    std::copy_n(pl.data(), kDsParamBlockSize, b.begin());
    // Nodes of type 29 need the bytes of the two trace words exchanged to reach the low-byte-first
    // order that the newer branch stores.
    if (nodeType == 29) {
      std::swap(b[89], b[90]);
      std::swap(b[91], b[92]);
    }
  } else {
    std::copy_n(pl.data(), 89, b.begin());
  }
  // For these older formats bytes 1 to 88 are not kept. The fill also wipes the prefix, so 0xFF
  // has to be set again after it.
  std::fill(b.begin() + 1, b.begin() + 89, 0);
  b[1] = 0xFF;
  return b;
}

// Quotes switch separator handling on and off and are not kept in the item. Two separators in a
// row give an empty item, so "12, 34" splits into "12", "" and "34", and the count test below
// drops the empty one.
std::vector<phone_number_t> dsQueueAgentNumbers(const std::string& agents, int digits) {
  std::vector<std::string> items;
  std::string cur;
  bool quoted = false;
  for (char c : agents) {
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && (c == ',' || c == ' ')) {
      items.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // The last item has no separator after it and must be added here.
  items.push_back(cur);
  std::vector<phone_number_t> out;
  for (const auto& it : items) {
    phone_number_t n{};
    const int count = ds_number_from_text(it, n);
    // The length must equal the digit count, so an item with characters beyond its counted digits
    // is dropped whole.
    if (count >= 1 && count <= digits && std::ssize(it) == count) out.push_back(n);
  }
  return out;
}

// Agents are written twice, as packed numbers and as the original text. One queue with two agents
// and a 5-character text takes 34 + 12 + 5 = 51 bytes, which makes an image of 61.
std::vector<std::uint8_t> dsQueueImageEncode(const std::vector<ds_queue_config_t>& queues, int digits) {
  std::vector<std::uint8_t> out{0, 1, 0, 0, 0, 0, 0, 0};
  paramsPutU16Be(out, std::uint16_t(queues.size()));
  for (const auto& q : queues) {
    paramsPutNumber(out, q.number);
    out.push_back(q.strategy);
    paramsPutU16Be(out, q.max_wait_s);
    paramsPutU16Be(out, q.agent_tout_s);
    out.push_back(q.on_busy);
    out.push_back(q.on_timeout);
    paramsPutNumber(out, q.failover);
    out.push_back(q.call_kind);
    // Ten zero bytes bring the record to offset 30, where the decoder expects the two counts.
    out.resize(out.size() + 10, 0);
    const auto agents = dsQueueAgentNumbers(q.agents, digits);
    // The first count is of numbers that passed the filter, the second of characters in the text;
    // the two are independent.
    paramsPutU16Be(out, std::uint16_t(agents.size()));
    paramsPutU16Be(out, std::uint16_t(q.agents.size()));
    for (const auto& a : agents) paramsPutNumber(out, a);
    out.insert(out.end(), q.agents.begin(), q.agents.end());
  }
  // The CRC covers the whole image with its own two bytes still zero, so it must be stored after
  // the sum is taken.
  const std::uint16_t crc = common::Crc16Update(0xFFFF, out.data(), out.size());
  out[6] = std::uint8_t(crc >> 8);
  out[7] = std::uint8_t(crc);
  return out;
}

// Walks the records by their own lengths. The subtractions cannot wrap, because the position moves
// on only by a length already checked against the bytes left. A queue count of zero gives an empty
// list, which differs from no result.
std::optional<std::vector<ds_queue_config_t>> dsQueueImageDecode(std::span<const std::uint8_t> image) {
  if (image.size() < kQueueHeader) return std::nullopt;
  const std::size_t q = common::loadU16Be(image.data() + 8);
  std::vector<ds_queue_config_t> out;
  std::size_t at = kQueueHeader;
  for (std::size_t i = 0; i < q; ++i) {
    if (image.size() - at < kQueueRecordFixed) return std::nullopt;
    const std::uint8_t* r = image.data() + at;
    const std::size_t m = common::loadU16Be(r + 30), t = common::loadU16Be(r + 32);
    if (image.size() - at - kQueueRecordFixed < 6 * m + t) return std::nullopt;
    ds_queue_config_t c;
    std::copy_n(r, 6, c.number.begin());
    c.strategy = r[6];
    c.max_wait_s = common::loadU16Be(r + 7);
    c.agent_tout_s = common::loadU16Be(r + 9);
    c.on_busy = r[11];
    c.on_timeout = r[12];
    std::copy_n(r + 13, 6, c.failover.begin());
    c.call_kind = r[19];
    // The packed numbers are stepped over and the text alone is kept, since the numbers can be
    // derived from it again by dsQueueAgentNumbers.
    const char* text = reinterpret_cast<const char*>(r + kQueueRecordFixed + 6 * m);
    c.agents.assign(text, t);
    out.push_back(std::move(c));
    at += kQueueRecordFixed + 6 * m + t;
  }
  return out;
}

// Byte 1 marks the last piece, byte 3 holds the length and bytes 4 to 7 the offset. For a 61-byte
// image, offset 0 gives 48 bytes unmarked and offset 48 gives 13 bytes marked as last.
std::vector<std::uint8_t> dsQueuePiece(std::span<const std::uint8_t> image, std::size_t offset) {
  const std::size_t n = offset < image.size() ? std::min(image.size() - offset, kDsQueuePiece) : 0;
  std::vector<std::uint8_t> out(8, 0);
  out[1] = offset + n >= image.size() ? 1 : 0;
  out[3] = std::uint8_t(n);
  common::storeU32Be(out.data() + 4, std::uint32_t(offset));
  out.insert(out.end(), image.begin() + std::ptrdiff_t(offset), image.begin() + std::ptrdiff_t(offset + n));
  return out;
}

// ---- the engine's operations ---------------------------------------------------------------------------

void DsNet::flaggedExchange(std::uint8_t command, bool accept244, const std::function<bool(DsNode&)>& pending,
                            const std::function<std::vector<std::uint8_t>(DsNode&, FlagSlot&)>& payload,
                            const std::function<bool(DsNode&, FlagSlot&, const DsFrameView&)>& consume) {
  // Each pass handles answers, starts at most one node, tests for the end, sends what is due and
  // sleeps. The pending flag must stay set until consume has accepted the node's final answer,
  // because the end of the operation is judged from these flags.
  const auto gate = this->gate();
  if (!gate || m_nodes.empty()) return;
  setProgress([](dsnet_progress_t& p) { p = {}; });
  if (m_ports.clear) m_ports.clear();
  std::size_t total = 0;
  if (!countNodeWork([&](DsNode& n) { return std::size_t(pending(n) ? 1 : 0); }, total)) return;
  if (total == 0) return setResult(kDsOk);
  const std::uint8_t ok = dsSuccessStatus(command);
  std::array<FlagSlot, kFlaggedSlots> inflight{};
  for (;;) {
    if (m_abort) return setResult(kDsAborted);
    Reply r;
    while (popGateReply(*gate, r)) {
      const std::uint8_t status = r.frame.command;
      // The status is judged before the answer is matched to a slot, so a refusal stops the whole
      // operation.
      if (status != ok && !(accept244 && status == 244)) return setResult(dsnet_error_from_reply(status));
      for (auto& s : inflight) {
        if (!s.node || s.node->record.request_id != r.frame.requestId) continue;
        DsNode& node = *s.node;
        // When consume returns true it must also have cleared the pending flag. The node's mark
        // stays 1, so it would not be picked again, and the loop would wait on it without end.
        if (consume(node, s, r.frame)) {
          s = {};
          setProgress([&](dsnet_progress_t& p) {
            ++p.done;
            if (p.remaining) --p.remaining;
            p.devType = node.record.type_code;
          });
        } else {
          // The node has more to send. A zero countdown makes the next piece leave later in this
          // same pass, with a fresh set of attempts.
          s.countdown = 0;
          s.attempts = 0;
        }
        break;
      }
      r = {};
    }
    for (auto& s : inflight) {
      if (s.node) continue;
      for (std::size_t id = 1; id <= m_nodes.size(); ++id) {
        DsNode* n = dsnet_find_node(m_nodes, std::uint16_t(id));
        // The mark keeps a node that is already in a slot, and so still pending, from being given
        // a second one.
        if (n && pending(*n) && n->record.mark == 0) {
          n->record.mark = 1;
          s = {};
          s.node = n;
          break;
        }
      }
      break;  // one slot filled per pass
    }
    bool any = false;
    // Looks at the nodes and not at the slots, so nodes still waiting for a free slot also keep
    // the loop running.
    for (auto& n : m_nodes) any = any || pending(*n);
    if (!any) {
      setProgress([](dsnet_progress_t& p) { p.total = p.remaining = 0; });
      return setResult(kDsOk);
    }
    for (auto& s : inflight) {
      if (!s.node) continue;
      if (s.countdown == 0) {
        // With m_retries at 3 there are three sends, and the operation fails when the third wait
        // runs out.
        if (++s.attempts > m_retries) return setResult(kDsNoAnswer);
        setProgress([&](dsnet_progress_t& p) { p.attempt = std::uint16_t(s.attempts); });
        s.countdown = (s.node->record.timeout_ms & 0xFFFF) + kFlaggedExtraMs;
        // The payload is built anew for each attempt, so a repeat can carry newer data than the
        // first send.
        dsnet_send_command(&*gate, *s.node, s.node->id(), command, payload(*s.node, s));
      } else {
        // Clamped at zero because the countdown is unsigned; each step matches the 10 ms sleep.
        s.countdown = s.countdown > 10 ? s.countdown - 10 : 0;
      }
    }
    m_ports.sleep(10);
  }
}

// The payload depends on each node's protocol version, so it is built per node. write_params is
// also the work flag of dsnet_write_queues: whichever of the two runs first clears it, and it must
// be set again for the other.
void DsNet::dsnet_write_params() {
  DsSettings s;
  const auto files = settingsFiles();
  flaggedExchange(
      kDsCmdWriteParams, false, [](DsNode& n) { return n.write_params != 0; },
      [&](DsNode& n, FlagSlot&) {
        // The settings as they are stored at this send.
        const auto table = m_ports.deviceTable ? m_ports.deviceTable() : std::vector<common::DeviceRecord>{};
        DsSettingsCreate(s, files, table);
        DsSettingsLoadTrace(s, files);
        return dsParamsPayload(s, n.dsVersion());
      },
      [](DsNode& n, FlagSlot&, const DsFrameView&) {
        n.write_params = 0;
        return true;
      });
}

void DsNet::dsnet_write_queues() {
  const auto files = settingsFiles();
  const auto table = m_ports.deviceTable ? m_ports.deviceTable() : std::vector<common::DeviceRecord>{};
  DsSettings s;
  DsSettingsCreate(s, files, table);
  // Encoded once before the exchange, so that the pieces of a node, repeats included, are cut from
  // one unchanged image with one CRC.
  const std::vector<std::uint8_t> image = dsQueueImageEncode(s.queues, s.num_digits);
  flaggedExchange(
      kDsCmdWriteQueue, false, [](DsNode& n) { return n.write_params != 0; },
      [&](DsNode&, FlagSlot& slot) { return dsQueuePiece(image, slot.offset); },
      [&](DsNode& n, FlagSlot& slot, const DsFrameView&) {
        // The offset moves on only after an accepted answer; a repeat therefore sends the same
        // piece. For 61 bytes it goes 0, 48, 96, and 96 ends the node.
        slot.offset += kDsQueuePiece;
        if (slot.offset < image.size()) return false;
        n.write_params = 0;
        return true;
      });
}

// Status 244 is accepted here as an answer. On a read it leaves trace_block as it was, yet the
// node counts as finished.
void DsNet::dsnet_trace_block(bool write) {
  const std::uint8_t command = write ? kDsCmdWriteTrace : kDsCmdReadTrace;
  flaggedExchange(
      command, true, [](DsNode& n) { return n.trace_flag != 0; },
      [write](DsNode& n, FlagSlot&) {
        return write ? std::vector<std::uint8_t>(n.trace_block.begin(), n.trace_block.end())
                     : std::vector<std::uint8_t>{0};
      },
      [write](DsNode& n, FlagSlot&, const DsFrameView& f) {
        // The ten trace bytes follow one leading byte, hence the minimum of 11.
        if (!write && f.command == dsSuccessStatus(kDsCmdReadTrace) && f.payload.size() >= 11)
          std::copy_n(f.payload.data() + 1, 10, n.trace_block.begin());
        n.trace_flag = 0;
        return true;
      });
}

void DsNet::dsnet_read_params(DsNode& node) {
  const auto gate = this->gate();
  if (!gate) return;
  setProgress([](dsnet_progress_t& p) {
    p = {};
    p.total = p.remaining = 1;
  });
  const std::uint16_t version = node.dsVersion();
  // The completeness test uses the same minimum as the decoder, so both agree on what a full
  // answer is for this version.
  Reply r = dsnet_request(&*gate, node, node.id(), kDsCmdReadParams, {},
                          [version](const DsFrameView& v) { return v.payload.size() >= dsParamsReplyMin(version); });
  if (!r) return setResult(failedRequestResult());
  if (r.frame.command != dsSuccessStatus(kDsCmdReadParams)) return setResult(dsnet_error_from_reply(r.frame.command));
  const auto block = dsParamBlockFromReply(r.frame.payload, version, node.type());
  if (!block) return setResult(kDsUnexpectedStatus);
  // Replaced only after a successful decode; a failed read leaves the previous block in place.
  m_paramBlock = *block;
  setProgress([](dsnet_progress_t& p) { p.total = p.remaining = 0; });
  setResult(kDsOk);
}

void DsNet::dsnet_read_queues(DsNode& node) {
  const auto gate = this->gate();
  if (!gate) return;
  setProgress([](dsnet_progress_t& p) {
    p = {};
    p.total = p.remaining = 1;
  });
  // Cleared before the first request, so a failed read leaves no queues of an earlier one behind.
  m_queueConfigs.clear();
  std::vector<std::uint8_t> image;
  for (;;) {
    std::uint8_t ask[8] = {0, 0, 0, std::uint8_t(kDsQueuePiece)};
    // The bytes gathered so far are the next offset, so pieces join without gaps or overlap.
    common::storeU32Be(ask + 4, std::uint32_t(image.size()));
    Reply r = dsnet_request(&*gate, node, node.id(), kDsCmdReadQueue, ask);
    if (!r) return setResult(failedRequestResult());
    if (r.frame.command != dsSuccessStatus(kDsCmdReadQueue)) return setResult(dsnet_error_from_reply(r.frame.command));
    const auto pl = r.frame.payload;
    // A piece must be whole and at most 48 bytes; an empty piece that is not the last, or an image past what its
    // offsets can carry, would never end.
    if (pl.size() < 8 || pl[3] > kDsQueuePiece || pl.size() < 8u + pl[3]) return setResult(kDsUnexpectedStatus);
    const bool last = (pl[1] & 1) != 0;
    const std::size_t n = pl[3];
    if ((n == 0 && !last) || image.size() + n > kDsQueueImageMax) return setResult(kDsUnexpectedStatus);
    image.insert(image.end(), pl.begin() + 8, pl.begin() + 8 + std::ptrdiff_t(n));
    if (!last) continue;
    if (image.size() < kQueueHeader) return;  // nothing stored, the result as it was
    auto queues = dsQueueImageDecode(image);
    if (!queues) return setResult(kDsUnexpectedStatus);
    m_queueConfigs = std::move(*queues);
    setProgress([](dsnet_progress_t& p) { p.total = p.remaining = 0; });
    return setResult(kDsOk);
  }
}

}  // namespace dispatch::engine

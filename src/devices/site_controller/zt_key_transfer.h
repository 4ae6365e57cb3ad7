// The key reader user list transfer as plain machines over the 100 ms timer of the read and write windows:
// the 8-byte header first, then the records one by one; each request is repeated every 5 ticks (500 ms) up
// to 300 times. Replies are taken only in their step and for the record asked for.
//
// A read fills a scratch list; the caller's list is replaced only when the read completes, so a failed or
// cancelled read never leaves an empty list that a later write would send.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "devices/site_controller/zt_key_users.h"
#include "devices/site_controller/zt_protocol.h"

namespace devices::zt {

inline constexpr std::uint32_t kKeyResendTicks = 5;
inline constexpr std::uint32_t kKeyMaxTries = 300;

Frame keyReadHeaderRequest();                          // 00 'P'
Frame keyReadRecordRequest(std::uint16_t index);       // 00 'Q' 0 0 index
Frame keyWriteHeaderRequest(const ZtKeyUserList& l);   // 00 'S' signature count CRC
Frame keyWriteRecordRequest(std::uint16_t index, const ZtKeyUserRecord& r);  // 00 'T' 0 0 index record
Frame keyFinishRequest();                              // 00 'U'

enum class ZtKeyTransferResult : std::uint8_t { Running, Ok, Failed };

struct ZtKeyTransferStep {
  std::vector<Frame> send;
  ZtKeyTransferResult result = ZtKeyTransferResult::Running;
  bool writeCache = false;  // a complete transfer with users: the cache file is written
};

class ZtKeyTransferMachine {
 public:
  enum Step : std::uint8_t { kStart = 0, kHeader = 1, kRecords = 2, kFinish = 3 };
  // Read: the list received replaces nothing until the end (`list()` then holds it). Write: `list` is sent.
  void startRead();
  void startWrite(const ZtKeyUserList& list);
  ZtKeyTransferStep tick();
  ZtKeyTransferStep onReply(std::span<const std::uint8_t> reply);
  void cancel() { m_running = false; }

  bool writing() const { return m_write; }
  bool running() const { return m_running; }
  std::uint8_t step() const { return m_step; }
  int progress() const { return m_progress; }
  std::uint32_t tries() const { return m_tries; }
  const ZtKeyUserList& list() const { return m_list; }

 private:
  Frame current() const;
  ZtKeyTransferStep fail();
  ZtKeyTransferStep next();  // after an accepted record

  bool m_write = false, m_running = false;
  std::uint8_t m_step = kStart;
  std::uint32_t m_tick = 0, m_tries = 0;
  std::uint16_t m_index = 0;
  int m_progress = 0;
  ZtKeyUserList m_list;
};

}  // namespace devices::zt

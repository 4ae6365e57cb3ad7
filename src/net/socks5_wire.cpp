// SOCKS5 wire forms: the proxy handshake over TCP and the relayed UDP datagram.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "common/ByteReader.h"
#include "net/frame_codec.h"
#include "net/socks5.h"

namespace net {

using common::loadU16Be;
using common::storeU16Be;
using common::storeU16Le;

namespace {

using Clock = std::chrono::steady_clock;

// Waits until `fd` shows `events` before `deadline`: 1 ready, 0 timed out, -1 woken or failed.
int waitFor(int fd, short events, int wakeFd, Clock::time_point deadline) {
  // Each pass works out the remaining time afresh from the absolute deadline, so a signal that
  // interrupts poll does not lengthen the wait.
  for (;;) {
    // The cast drops fractions: with 0.9 ms left the count is 0 and the wait ends as timed out
    // without another poll.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    pollfd p[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
    // A negative `wakeFd` means there is nothing to be woken by, and poll then looks at the first
    // entry alone.
    const int r = ::poll(p, wakeFd >= 0 ? 2 : 1, int(left));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) return 0;
    // The wake-up is tested before the socket, so it wins when both are ready at once.
    if (wakeFd >= 0 && p[1].revents) return -1;
    // A hang-up or socket error also counts as ready; the caller's next send, recv or getsockopt
    // then reports what happened.
    if (p[0].revents & (events | POLLHUP | POLLERR)) return 1;
  }
}

// Sends first and waits only when the socket's buffer is full, which needs a non-blocking socket.
// The one deadline covers the waits for the whole buffer, not each piece. MSG_NOSIGNAL turns a
// connection closed by the peer into an error return instead of a SIGPIPE that could end the
// process.
bool sendAll(int fd, const std::uint8_t* data, std::size_t n, int wakeFd, Clock::time_point deadline) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t r = ::send(fd, data + done, n - done, MSG_NOSIGNAL);
    if (r > 0) {
      done += std::size_t(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (waitFor(fd, POLLOUT, wakeFd, deadline) != 1) return false;
      continue;
    }
    return false;
  }
  return true;
}

// Reads up to `n` bytes before the deadline: how many arrived (fewer at the end of the stream, on an error, a
// wake-up or the deadline).
std::size_t recvUpTo(int fd, std::uint8_t* buf, std::size_t n, int wakeFd, Clock::time_point deadline) {
  std::size_t got = 0;
  while (got < n) {
    if (waitFor(fd, POLLIN, wakeFd, deadline) != 1) break;
    // MSG_DONTWAIT keeps a false readiness report from blocking past the deadline; the EAGAIN it
    // gives leads back to waitFor.
    const ssize_t r = ::recv(fd, buf + got, n - got, MSG_DONTWAIT);
    if (r > 0) {
      got += std::size_t(r);
      continue;
    }
    if (r < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    break;  // end of stream or error
  }
  return got;
}

// Turns a step's time limit into a deadline that starts now. The handshake calls it anew for every
// step, so the limits add up: six waits of `stepMs` and one of `associateMs`. With 1000 and 3000
// ms that is about 9 seconds at the longest.
Clock::time_point after(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

}  // namespace

// The failure code is the index into the table, so the texts must stay in the order of the codes.
const char* Socks5FailureText(int failure) {
  static const char* const kTexts[] = {
      "",
      "Ошибка создания сокета для обращения к серверу SOCKS5",
      "Ошибка установления TCP/IP соединения с SOCKS5 сервером",
      "Ошибка отправки пакета с методом авторизации",
      "Сервер SOCKS5 не ответил на пакет с методом авторизации",
      "Сервер SOCKS5 не поддерживает метод авторизации USERNAME/PASSWORD",
      "Ошибка отправки пакета авторизации серверу SOCKS5",
      "Сервер SOCKS5 не ответил на запрос авторизации",
      "Ошибка авторизации на сервере SOCKS5",
      "Ошибка отправки пакета UDP ассоциации на сервер SOCKS5",
      "Cервер не ответил на запрос UDP ассоциации",
      "Ошибка создания UDP ассоциации на сервере SOCKS5",
  };
  // The last code is the upper bound: a code added after it needs both a new text and a new bound
  // here.
  if (failure < 0 || failure > kSocks5AssociateRefused) return "";
  return kTexts[failure];
}

// Returns kSocks5Ok with the open TCP connection in `socketOut`, which the caller then owns and
// must keep open, because the UDP association ends with that connection. On a failure the socket
// is closed, `socketOut` is -1, and `relay` and `relayPort` keep their old values.
int Socks5Handshake(const Ip4& proxy, std::uint16_t port, std::string_view user, std::string_view password,
                    int wakeFd, const Socks5Deadlines& dl, int& socketOut, Ip4& relay, std::uint16_t& relayPort) {
  socketOut = -1;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return kSocks5NoSocket;
  auto fail = [fd](int code) {
    ::close(fd);
    return code;
  };
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  std::memcpy(&a.sin_addr, proxy.data(), 4);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    // A non-blocking connect normally reports EINPROGRESS; another error means the attempt is
    // already over.
    if (errno != EINPROGRESS) return fail(kSocks5NoConnect);
    if (waitFor(fd, POLLOUT, wakeFd, after(dl.stepMs)) != 1) return fail(kSocks5NoConnect);
    int err = 0;
    socklen_t len = sizeof err;
    // Writability only says that the attempt has finished. SO_ERROR tells whether it succeeded.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return fail(kSocks5NoConnect);
  }

  // 1. Greeting: version 5, one method, user name/password.
  const std::uint8_t greeting[3] = {5, 1, 2};
  if (!sendAll(fd, greeting, 3, wakeFd, after(dl.stepMs))) return fail(kSocks5GreetingSend);
  // One buffer serves all three replies and is not cleared between them, so the byte count has to
  // be checked before the bytes are believed.
  std::uint8_t reply[10] = {};
  std::size_t n = recvUpTo(fd, reply, 2, wakeFd, after(dl.stepMs));
  // Silence and a bad answer get different codes: no bytes at all is "no reply", while a single
  // byte or a method other than 2 is a refusal.
  if (n == 0) return fail(kSocks5GreetingNoReply);
  if (n != 2 || reply[0] != 5 || reply[1] != 2) return fail(kSocks5MethodRefused);

  // 2. RFC 1929: 01, length, user name, length, password (each at most 255).
  const std::size_t ul = std::min<std::size_t>(user.size(), 255), pl = std::min<std::size_t>(password.size(), 255);
  // Room for the longest message, 3 + 255 + 255 = 513 bytes. Each length travels in one byte, so
  // longer names and passwords are cut. User "ab" with password "xyz" gives 01 02 'a' 'b' 03 'x'
  // 'y' 'z', that is 3 + 2 + 3 = 8 bytes.
  std::uint8_t auth[3 + 255 + 255];
  auth[0] = 1;
  auth[1] = std::uint8_t(ul);
  std::memcpy(auth + 2, user.data(), ul);
  auth[2 + ul] = std::uint8_t(pl);
  std::memcpy(auth + 3 + ul, password.data(), pl);
  const bool sent = sendAll(fd, auth, 3 + ul + pl, wakeFd, after(dl.stepMs));
  std::memset(auth, 0, sizeof auth);
  if (!sent) return fail(kSocks5AuthSend);
  n = recvUpTo(fd, reply, 2, wakeFd, after(dl.stepMs));
  if (n == 0) return fail(kSocks5AuthNoReply);
  // The first byte here is the version of the authentication exchange, 1, and not the SOCKS
  // version 5; status 0 means accepted.
  if (n != 2 || reply[0] != 1 || reply[1] != 0) return fail(kSocks5AuthRefused);

  // 3. UDP ASSOCIATE for 0.0.0.0:0 (the proxy takes the first datagram's source).
  const std::uint8_t assoc[10] = {5, 3, 0, 1, 0, 0, 0, 0, 0, 0};
  if (!sendAll(fd, assoc, 10, wakeFd, after(dl.stepMs))) return fail(kSocks5AssociateSend);
  // Ten bytes is the reply's size with an IPv4 address: 4 of header, 4 of address, 2 of port. A
  // reply with another address type is refused by the check of reply[3].
  n = recvUpTo(fd, reply, 10, wakeFd, after(dl.associateMs));
  if (n == 0) return fail(kSocks5AssociateNoReply);
  if (n != 10 || reply[0] != 5 || reply[1] != 0 || reply[3] != 1) return fail(kSocks5AssociateRefused);
  relay = Ip4{reply[4], reply[5], reply[6], reply[7]};
  relayPort = loadU16Be(reply + 8);
  // A relay of 0.0.0.0 means the proxy's own address (RFC 1928).
  if (relay == Ip4{0, 0, 0, 0}) relay = proxy;
  socketOut = fd;
  return kSocks5Ok;
}

// Lays out 10 bytes of SOCKS5 header, 20 of inner IPv4 header, 8 of UDP header and then the
// payload, which therefore starts at byte 38; kSocks5RelayHeaderSize has to agree. Too long a
// payload yields an empty vector.
std::vector<std::uint8_t> BuildSocks5Datagram(const dgram_addr_t& addr, const dgram_ports_t& ports,
                                              std::span<const std::uint8_t> payload) {
  const std::size_t n = payload.size();
  // The lengths written below are 16-bit, so the limit must not exceed 65535 - 28 = 65507.
  if (n > kSocks5MaxPayload) return {};
  std::vector<std::uint8_t> d(kSocks5RelayHeaderSize + n, 0);
  std::uint8_t* p = d.data();
  p[3] = 1;  // IPv4; reserved and fragment stay 0
  // The outer address and port tell the proxy where to forward the datagram; the inner packet
  // carries its own pair.
  std::memcpy(p + 4, addr.outerDst.data(), 4);
  storeU16Be(p + 8, ports.outerDst);
  std::uint8_t* ip = p + 10;
  // Version 4 and a header of five 32-bit words, that is 20 bytes without options.
  ip[0] = 0x45;
  // Total length of the inner packet: 20 + 8 + n, so a payload of 100 bytes gives 128.
  storeU16Be(ip + 2, std::uint16_t(n + 28));
  storeU16Le(ip + 4, NextIpId());  // the device firmware reads the identification low byte first
  ip[8] = 255;
  ip[9] = 17;
  std::memcpy(ip + 12, addr.innerSrc.data(), 4);
  std::memcpy(ip + 16, addr.innerDst.data(), 4);
  // Must come after every other header field is set and while the checksum field itself is still
  // zero.
  storeU16Be(ip + 10, InetChecksum(std::span<const std::uint8_t>(ip, 20)));
  std::uint8_t* udp = p + 30;
  storeU16Be(udp, ports.innerSrc);
  storeU16Be(udp + 2, ports.innerDst);
  storeU16Be(udp + 4, std::uint16_t(n + 8));
  if (n) std::memcpy(udp + 8, payload.data(), n);
  // Computed with the payload in place and the checksum field still zero; the inner addresses go
  // in because the UDP checksum also covers them.
  const std::uint16_t sum = UdpChecksum(addr.innerSrc, addr.innerDst, std::span<const std::uint8_t>(udp, n + 8));
  // In UDP over IPv4 a zero field means "no checksum", so a computed 0 is sent as 0xFFFF, its
  // equal in one's complement arithmetic.
  storeU16Be(udp + 6, sum == 0 ? 0xFFFF : sum);
  return d;
}

const char* Socks5DropText(Socks5Drop d) {
  switch (d) {
    case Socks5Drop::None: return "";
    case Socks5Drop::Short: return "короче заголовка";
    case Socks5Drop::Header: return "заняты резервные байты или байт фрагмента";
    case Socks5Drop::AddressType: return "адрес не IPv4";
    case Socks5Drop::NotIpv4: return "вложенный пакет не IPv4";
    case Socks5Drop::InnerPastEnd: return "вложенный пакет длиннее принятого";
    case Socks5Drop::UnknownHost: return "неизвестный хост";
    case Socks5Drop::WrongSource: return "не от ретранслятора хоста";
    case Socks5Drop::ShortAsk: return "короткий ответ на ASK";
    case Socks5Drop::OtherPort: return "неизвестный порт";
  }
  return "";
}

std::optional<Socks5Received> ParseSocks5Datagram(std::span<const std::uint8_t> b, Socks5Drop& why) {
  why = Socks5Drop::None;
  // This check comes first because the fixed offsets below rely on it.
  if (b.size() < kSocks5RelayHeaderSize) {
    why = Socks5Drop::Short;
    return std::nullopt;
  }
  // A non-zero third byte marks a fragment; fragments are dropped, not reassembled.
  if (b[0] != 0 || b[1] != 0 || b[2] != 0) {
    why = Socks5Drop::Header;
    return std::nullopt;
  }
  if (b[3] != 1) {
    why = Socks5Drop::AddressType;
    return std::nullopt;
  }
  // Demanding 0x45 also rules out IP options, which would move the UDP header away from byte 30.
  if (b[10] != 0x45) {
    why = Socks5Drop::NotIpv4;
    return std::nullopt;
  }
  const std::uint16_t udpLen = loadU16Be(b.data() + 34);
  // The test for less than 8 runs first, so `udpLen - 8u` cannot wrap. With a UDP length of 108
  // the payload is 100 bytes and the datagram must have at least 38 + 100 = 138; extra bytes at
  // the end are ignored.
  if (udpLen < 8 || kSocks5RelayHeaderSize + (udpLen - 8u) > b.size()) {
    why = Socks5Drop::InnerPastEnd;
    return std::nullopt;
  }
  Socks5Received r;
  r.address = Ip4{b[4], b[5], b[6], b[7]};
  r.innerSrc = Ip4{b[22], b[23], b[24], b[25]};
  r.innerDst = Ip4{b[26], b[27], b[28], b[29]};
  r.innerSrcPort = loadU16Be(b.data() + 30);
  r.innerDstPort = loadU16Be(b.data() + 32);
  // A view into `b`, not a copy: the receive buffer must outlive the result.
  r.payload = b.subspan(kSocks5RelayHeaderSize, udpLen - 8u);
  return r;
}

Ip4 Socks5RewriteSource(const Ip4& innerSrc, const Ip4& internal) {
  Ip4 s = innerSrc;
  if (s[0] == 1 && internal[0] >= 2) s[0] = internal[0];
  if (s[1] == 1 && internal[1] >= 2) s[1] = internal[1];
  return s;
}

}  // namespace net

/*
 * Converts between the console's group tree and the fixed-layout image of the polling controller.
 * Building numbers the subscribers consecutively across groups, looks each number up in the
 * scanned nodes' phone sets, and links it by offset to a route stored once per node in the image's
 * variable-length tail. Reading back rebuilds groups, subscriber texts and options from the
 * records, but leaves the routes alone. A flat byte image has to pass through jaDsSetFromBytes
 * before jaDsParseConfig can read it. Both directions share the byte offsets written as literals
 * here, so a layout change must be made in each.
 */
#include "dispatch/engine/ja_ds_config.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace dispatch::engine {

namespace {

constexpr std::size_t kJaDsNameBytes = 16;
constexpr std::uint16_t kJaDsNoRoute = 0xFFFF;
constexpr std::uint16_t kJaDsRouteVersion = 778;  // nodes from this DS protocol version route by themselves

// Low byte first, and bits above 16 are dropped, so a negative interval is stored as its two's
// complement: -1 becomes FF FF.
void jaDsPut16(std::uint8_t* p, unsigned v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}

unsigned jaDsGet16(const std::uint8_t* p) { return unsigned(p[0] | (p[1] << 8)); }

// The name is cut to its 16-byte field. A text without a blank is a bare number and gives an empty
// name.
std::string_view jaDsNamePart(std::string_view text) {
  const auto blank = text.find(' ');
  if (blank == std::string_view::npos) return {};
  return text.substr(0, std::min(blank, kJaDsNameBytes));
}

// A name that fills all 16 bytes has no terminating zero, so the scan is bounded by the field as
// well.
std::string jaDsStoredName(const std::uint8_t* p) {
  std::size_t n = 0;
  while (n < kJaDsNameBytes && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace

// The whole text must be consumed, so "250 " or "+250" gives the fallback. The range spans signed
// and unsigned 16-bit values, which lets the signed texts from jaDsParseConfig be stored again
// with the same bits.
int jaDsIntervalFromText(std::string_view text, int fallback) {
  int v = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (text.empty() || ec != std::errc{} || ptr != end || v < -32768 || v > 65535) return fallback;
  return v;
}

int JaDsBuildConfig(const std::vector<JaDsGroup>& groups, const DsNodeList& nodes,
                    const std::optional<common::DeviceRecord>& gate, const JaDsPollOptions& options,
                    int digits, JaDispatcherSet& out) {
  // These checks come before the first write, so a failure here leaves `out` as it was. They also
  // bound the group and subscriber indexes used below.
  if (!gate) return -1;
  std::size_t total = 0;
  for (const auto& g : groups) total += g.subscribers.size();
  if (groups.size() > std::size_t(JaDispatcherSet::kMaxGroups) || total > std::size_t(JaDispatcherSet::kMaxSubscribers))
    return -1;

  // Remembers where each node's route was stored, so several subscribers on one node share a
  // single entry.
  std::vector<std::uint16_t> routeSlots(nodes.size(), kJaDsNoRoute);
  out.buffer.assign(JaDispatcherSet::kBufferHeader, 0);
  out.header.fill(0);
  for (auto& g : out.groups) g.fill(0);
  for (auto& s : out.subscribers) s.fill(0);

  std::size_t routeBytes = 0;
  std::size_t s = 0;
  for (std::size_t gi = 0; gi < groups.size(); ++gi) {
    auto& grec = out.groups[gi];
    const auto& g = groups[gi];
    std::copy_n(g.name.begin(), std::min(g.name.size(), kJaDsNameBytes), grec.begin());
    // Index of the group's first subscriber. Groups of 2, 0 and 3 subscribers get 0, 0 and 2; the
    // empty one is told apart by its zero count in byte 17.
    if (!g.subscribers.empty()) jaDsPut16(&grec[18], unsigned(s));
    std::uint8_t longest = 0;
    for (const auto& text : g.subscribers) {
      auto& rec = out.subscribers[s++];
      grec[17] = std::uint8_t(grec[17] + 1);
      rec[23] = std::uint8_t(gi);
      jaDsPut16(&rec[24], kJaDsNoRoute);
      phone_number_t number{};
      ds_number_to_bcd(text, number, digits);
      std::copy(number.begin(), number.end(), rec.begin());
      // The search does not stop at a match: when several nodes below the route version hold the
      // number, the last one in the list sets the route and the set index.
      for (std::size_t ni = 0; ni < nodes.size(); ++ni) {
        const DsNode& node = *nodes[ni];
        const std::size_t count = std::min<std::size_t>(node.phone_count, kDsPhonesMax);
        std::size_t set = 0;
        // Byte for byte over the number's place in the set record (bytes 5..10).
        while (set < count && std::memcmp(node.phones[set].bytes.data() + 5, number.data(), number.size()) != 0) ++set;
        // A node that routes by itself adds nothing, so a record with no other match keeps 0xFFFF.
        if (set == count || node.dsVersion() >= kJaDsRouteVersion) continue;
        if (routeSlots[ni] == kJaDsNoRoute) {
          const std::size_t r = std::min<std::size_t>(node.record.route_len, common::devrec::kRouteMax);
          // The buffer grows only within its 16-bit length, and 0xFFFF means "no route": an entry past that
          // limit fails the build with no buffer left.
          if (routeBytes + r + 1 > 0xFFFF) {
            out.buffer.clear();
            return -1;
          }
          // An entry is a length byte followed by the route. Offsets count from the end of the
          // buffer header: routes of 3 and 2 bytes start at 0 and 4, and routeBytes ends at 7.
          out.buffer.push_back(std::uint8_t(r));
          out.buffer.insert(out.buffer.end(), node.record.route.begin(), node.record.route.begin() + long(r));
          routeSlots[ni] = std::uint16_t(routeBytes);
          routeBytes += r + 1;
        }
        jaDsPut16(&rec[24], routeSlots[ni]);
        rec[26] = std::uint8_t(set);
      }
      const auto name = jaDsNamePart(text);
      std::copy(name.begin(), name.end(), rec.begin() + 6);
      longest = std::max(longest, std::uint8_t(name.size()));
    }
    grec[20] = longest;
  }
  jaDsPut16(&out.buffer[2], unsigned(routeBytes));

  auto& h = out.header;
  h[0] = std::uint8_t(digits);
  // The controller sends to the gate as the program does: by the node address it is reached at, which differs
  // from the identity key the device reports wherever its own zone and trunk are not those of its route.
  std::copy(gate->net_address.begin(), gate->net_address.end(), h.begin() + 1);
  h[5] = std::uint8_t(groups.size());
  jaDsPut16(&h[6], unsigned(total));
  jaDsPut16(&h[8], unsigned(routeBytes));
  jaDsPut16(&h[10], unsigned(jaDsIntervalFromText(options.poll, kJaDsPollDefault)));
  jaDsPut16(&h[12], unsigned(jaDsIntervalFromText(options.pollOperator, kJaDsPollOperatorDefault)));
  jaDsPut16(&h[14], unsigned(jaDsIntervalFromText(options.pollBackground, kJaDsPollBackgroundDefault)));
  h[16] = std::uint8_t((options.autoStart ? 1 : 0) | (options.debug ? 2 : 0));
  return 0;
}

JaDsReadBack jaDsParseConfig(const JaDispatcherSet& set, std::string_view operatorName, int digits) {
  JaDsReadBack back;
  const auto& h = set.header;
  // Values from 32768 up come back negative: 40000 reads as "-25536", which builds to the same two
  // bytes again.
  const auto signedText = [](unsigned v) { return std::to_string(std::int16_t(std::uint16_t(v))); };
  back.options.poll = signedText(jaDsGet16(&h[10]));
  back.options.pollOperator = signedText(jaDsGet16(&h[12]));
  back.options.pollBackground = signedText(jaDsGet16(&h[14]));
  back.options.autoStart = (h[16] & 1) != 0;
  back.options.debug = (h[16] & 2) != 0;

  const int groupCount = std::min(set.groupCount(), JaDispatcherSet::kMaxGroups);
  const int subscriberCount = std::min(set.subscriberCount(), JaDispatcherSet::kMaxSubscribers);
  // Group 0 exists even when the image counts no groups, because the operator's name is always
  // placed there.
  back.groups.resize(std::size_t(std::max(groupCount, 1)));
  back.groups[0].name = std::string(operatorName);
  for (int g = 1; g < groupCount; ++g) back.groups[std::size_t(g)].name = jaDsStoredName(set.groups[std::size_t(g)].data());
  const int n = std::clamp(digits, int(kDsDigitsMin), int(kDsDigitsMax));
  for (int i = 0; i < subscriberCount; ++i) {
    const auto& rec = set.subscribers[std::size_t(i)];
    // This also guards the index into back.groups; with a group count of 0 every record is
    // skipped.
    if (rec[23] >= groupCount) continue;
    phone_number_t number{};
    std::copy(rec.begin(), rec.begin() + 6, number.begin());
    back.groups[rec[23]].subscribers.push_back(jaDsJoinSubscriberText(jaDsStoredName(&rec[6]), ds_bcd_digits_text(number, n)));
  }
  return back;
}

JaDsSubscriberText jaDsSplitSubscriberText(std::string_view text) {
  const auto blank = text.find(' ');
  if (blank == std::string_view::npos) return {{}, std::string(text)};
  return {std::string(text.substr(0, blank)), std::string(text.substr(blank + 1))};
}

std::string jaDsJoinSubscriberText(std::string_view name, std::string_view number) {
  std::string text(name);
  if (!text.empty()) text += ' ';
  text += number;
  return text;
}

// The length is kept, one character for one: "+7 12" becomes "07012".
std::string jaDsDigitsOnly(std::string_view number) {
  std::string out(number);
  for (char& c : out)
    if (c < '0' || c > '9') c = '0';
  return out;
}

bool jaDsSetFromBytes(std::span<const std::uint8_t> image, JaDispatcherSet& set) {
  set.clear();
  if (image.size() < JaDispatcherSet::kHeaderSize) return false;
  std::size_t at = 0;
  // Copies what is left, up to n bytes. `at` never passes the image's end, so once the bytes run
  // out further calls copy nothing.
  const auto take = [&](std::uint8_t* dst, std::size_t n) {
    const std::size_t k = std::min(n, image.size() - at);
    std::memcpy(dst, image.data() + at, k);
    at += k;
  };
  take(set.header.data(), set.header.size());
  for (auto& g : set.groups) take(g.data(), g.size());
  for (auto& s : set.subscribers) take(s.data(), s.size());
  // With less than a whole buffer header left, the buffer stays as set.clear() left it.
  if (image.size() - at >= JaDispatcherSet::kBufferHeader) {
    const std::size_t held = image.size() - at - JaDispatcherSet::kBufferHeader;
    const std::size_t n = std::min<std::size_t>(jaDsGet16(image.data() + at + 2), held);
    set.buffer.assign(image.begin() + long(at), image.begin() + long(at + JaDispatcherSet::kBufferHeader + n));
    // The stored length is rewritten to match the bytes kept: a length of 100 with 40 bytes held
    // becomes 40. The header's own copy at bytes 8 and 9 is not changed.
    jaDsPut16(&set.buffer[2], unsigned(n));
  }
  return true;
}

}  // namespace dispatch::engine

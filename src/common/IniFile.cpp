// Settings file reader and in-place writer.
#include "common/IniFile.h"

#include "common/cp1251.h"
#include "common/file_util.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace common {
namespace {

// Returns a view into the caller's text, so the result is valid only as long as that text. A
// carriage return is stripped at the end only, and a string of blanks comes back empty.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

// Strips blanks, then takes a sign, then a base prefix, then digits up to the end of the text. A
// single foreign character rejects the whole text, so "12a" and "- 5" both give nothing.
std::optional<std::int32_t> parseIniInteger(std::string_view text) {
  std::string_view s = trim(text);
  if (s.empty()) return std::nullopt;
  bool neg = false;
  if (s.front() == '-' || s.front() == '+') {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (!s.empty() && s.front() == '$') {
    base = 16;
    s.remove_prefix(1);
  } else if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  // Catches a lone sign or a bare prefix such as "$" or "0x", which would otherwise pass the digit
  // loop untouched and read as 0.
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    // Checked after each digit, so v is below 2^32 before every multiplication and the 64-bit
    // arithmetic cannot wrap however long the text is.
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  if (base == 16) {
    // Hex spells the 32-bit pattern, so $FFFFFFFF is -1.
    auto u = static_cast<std::uint32_t>(v);
    std::int32_t r = static_cast<std::int32_t>(u);
    // The negation is done on unsigned values, where wrapping is defined: "-$1" becomes
    // 0xFFFFFFFF, which is -1.
    return neg ? static_cast<std::int32_t>(0u - u) : r;
  }
  if (neg) {
    // The negative range reaches one further than the positive one: "-2147483648" is accepted
    // while "2147483648" is refused below. Negating in 64 bits keeps that lowest value from
    // overflowing.
    if (v > 0x80000000ull) return std::nullopt;
    return static_cast<std::int32_t>(-static_cast<std::int64_t>(v));
  }
  if (v > 0x7FFFFFFFull) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

IniFile::IniFile(std::string path) : m_path(std::move(path)) { reload(); }

// The lines are dropped before reading, so after a read error the loaded copy is empty rather than
// stale. Queued writes are left alone.
bool IniFile::reload() {
  m_lines.clear();
  if (m_path.empty()) return true;
  auto bytes = readWholeFile(m_path);
  if (!bytes) return !fileExists(m_path);
  loadFromBytes(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  return true;
}

void IniFile::loadFromBytes(std::string_view text) { m_lines = parse(text); }

// Yields one Line per text line and keeps the raw text of each, so comments, blanks and malformed
// lines survive a rewrite. A final line end adds no extra empty line: "a=1\r\n" gives one Line,
// and empty text gives none.
std::vector<IniFile::Line> IniFile::parse(std::string_view text) {
  std::vector<Line> out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t e = text.find('\n', i);
    std::string_view raw = text.substr(i, e == std::string_view::npos ? std::string_view::npos : e - i);
    i = e == std::string_view::npos ? text.size() : e + 1;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    Line l;
    l.raw = std::string(raw);
    std::string_view t = trim(raw);
    if (!t.empty() && t.front() == '[') {
      std::size_t close = t.find(']');
      if (close != std::string_view::npos) {
        l.kind = kLineSection;
        // For "[ab]" the bracket is found at 3, so two characters are taken from position 1.
        // Anything after the bracket is ignored for the name but stays in raw.
        l.name = std::string(trim(t.substr(1, close - 1)));
      }
    } else if (!t.empty() && t.front() != ';') {
      // The first equals sign splits the line, so "a=b=c" is key "a" with value "b=c".
      std::size_t eq = t.find('=');
      if (eq != std::string_view::npos) {
        l.kind = kLineKey;
        l.name = std::string(trim(t.substr(0, eq)));
        std::string_view v = trim(t.substr(eq + 1));
        // One matching pair of quotes is removed after trimming, so blanks inside the quotes are
        // kept. The size test stops a lone quote character from counting as both ends.
        if (v.size() >= 2 && ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\''))) {
          v = v.substr(1, v.size() - 2);
        }
        l.value = std::string(v);
      }
    }
    out.push_back(std::move(l));
  }
  return out;
}

// Returns the first matching key of the first matching section. Key lines ahead of any section
// header are never matched. The pointer refers into m_lines and is invalid once the lines are
// reloaded.
const IniFile::Line* IniFile::find(std::string_view sec, std::string_view key) const {
  bool in = false;
  bool seen = false;
  for (const Line& l : m_lines) {
    if (l.kind == kLineSection) {
      if (in) return nullptr;  // only the first section of that name counts
      in = !seen && cp1251EqualNoCase(l.name, sec);
      seen = seen || in;
    } else if (in && l.kind == kLineKey && cp1251EqualNoCase(l.name, key)) {
      return &l;
    }
  }
  return nullptr;
}

bool IniFile::hasSection(std::string_view section) const {
  std::string s = utf8ToCp1251(section);
  return std::any_of(m_lines.begin(), m_lines.end(),
                     [&](const Line& l) { return l.kind == kLineSection && cp1251EqualNoCase(l.name, s); });
}

bool IniFile::hasKey(std::string_view section, std::string_view key) const {
  return find(utf8ToCp1251(section), utf8ToCp1251(key)) != nullptr;
}

std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const {
  const Line* l = find(utf8ToCp1251(section), utf8ToCp1251(key));
  if (!l) return std::nullopt;
  return cp1251ToUtf8(l->value);
}

// The default applies only when the key is absent; a key with nothing after its equals sign gives
// an empty string.
std::string IniFile::readString(std::string_view section, std::string_view key, std::string_view def) const {
  auto v = value(section, key);
  return v ? *v : std::string(def);
}

std::int32_t IniFile::readInteger(std::string_view section, std::string_view key, std::int32_t def) const {
  const Line* l = find(utf8ToCp1251(section), utf8ToCp1251(key));
  if (!l) return def;
  auto v = parseIniInteger(l->value);
  return v ? *v : def;
}

bool IniFile::readBool(std::string_view section, std::string_view key, bool def) const {
  return readInteger(section, key, def ? 1 : 0) != 0;
}

// Follows the same first-section rule as find, so the keys listed are the ones the read methods
// can reach. A key repeated in the section is listed each time.
std::vector<std::string> IniFile::sectionKeys(std::string_view section) const {
  std::string s = utf8ToCp1251(section);
  std::vector<std::string> out;
  bool in = false, seen = false;
  for (const Line& l : m_lines) {
    if (l.kind == kLineSection) {
      if (in) break;
      in = !seen && cp1251EqualNoCase(l.name, s);
      seen = seen || in;
    } else if (in && l.kind == kLineKey) {
      out.push_back(cp1251ToUtf8(l.name));
    }
  }
  return out;
}

std::vector<std::string> IniFile::sections() const {
  std::vector<std::string> out;
  for (const Line& l : m_lines)
    if (l.kind == kLineSection) out.push_back(cp1251ToUtf8(l.name));
  return out;
}

// Only queues the change: the read methods keep returning the old value until commit succeeds.
void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
  m_pending.push_back({utf8ToCp1251(section), utf8ToCp1251(key), utf8ToCp1251(value), false});
}

void IniFile::writeInteger(std::string_view section, std::string_view key, std::int64_t value) {
  writeString(section, key, std::to_string(value));
}

void IniFile::writeBool(std::string_view section, std::string_view key, bool value) {
  writeString(section, key, value ? "1" : "0");
}

void IniFile::eraseSection(std::string_view section) {
  m_pending.push_back({utf8ToCp1251(section), {}, {}, true});
}

// Replays the queue in order on the parsed lines, so a later write to the same key wins and a
// write queued after an erase creates the section anew. Each line is written back with CRLF,
// whatever line end it had.
std::string IniFile::applyPending(std::string_view currentText) const {
  std::vector<Line> lines = parse(currentText);
  // Refreshes kind, name and value from the new raw text, so that later entries in the queue can
  // find a section or key added by an earlier one.
  auto reparse = [](Line& l) {
    auto p = parse(l.raw);
    if (!p.empty()) l = p.front();
  };
  for (const Pending& p : m_pending) {
    // Locate the first section of that name: [begin, end) are its lines after the header.
    std::size_t head = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].kind == kLineSection && cp1251EqualNoCase(lines[i].name, p.section)) { head = i; break; }
    std::size_t end = lines.size();
    if (head != lines.size())
      for (std::size_t i = head + 1; i < lines.size(); ++i)
        if (lines[i].kind == kLineSection) { end = i; break; }
    if (p.erase) {
      // Removes the header together with its lines up to the next header; a later section of the
      // same name stays.
      if (head != lines.size()) lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(head), lines.begin() + static_cast<std::ptrdiff_t>(end));
      continue;
    }
    if (head == lines.size()) {
      // Separates the new section from the preceding text by one blank line, unless there already
      // is one or the file is empty.
      if (!lines.empty() && !trim(lines.back().raw).empty()) lines.push_back(Line{});
      Line h;
      h.raw = "[" + p.section + "]";
      reparse(h);
      lines.push_back(h);
      Line k;
      k.raw = p.key + "=" + p.value;
      reparse(k);
      lines.push_back(k);
      continue;
    }
    bool done = false;
    for (std::size_t i = head + 1; i < end; ++i) {
      if (lines[i].kind == kLineKey && cp1251EqualNoCase(lines[i].name, p.key)) {
        // Keeps the key's spelling from the file, while blanks around the equals sign and quotes
        // around the old value are dropped.
        lines[i].raw = lines[i].name + "=" + p.value;
        reparse(lines[i]);
        done = true;
        break;
      }
    }
    if (!done) {
      // After the section's last non-blank line.
      std::size_t at = end;
      while (at > head + 1 && trim(lines[at - 1].raw).empty()) --at;
      Line k;
      k.raw = p.key + "=" + p.value;
      reparse(k);
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), k);
    }
  }
  std::string out;
  for (const Line& l : lines) {
    out += l.raw;
    out += "\r\n";
  }
  return out;
}

// Merges into the contents on disk at this moment, not into the loaded copy, so changes made to
// other keys since loading are kept. A missing file counts as empty and is created.
bool IniFile::commit(std::string* error) {
  if (m_path.empty()) {
    if (error) *error = "no file name";
    return false;
  }
  std::string current;
  if (auto bytes = readWholeFile(m_path)) {
    current.assign(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  } else if (fileExists(m_path)) {
    if (error) *error = "cannot read " + m_path + ": " + std::strerror(errno);
    return false;
  }
  std::string text = applyPending(current);
  if (!writeFileAtomic(m_path, text, error)) return false;
  // Reached only after the write succeeded; after a failure the queue is still there and commit
  // can be called again.
  m_pending.clear();
  loadFromBytes(text);
  return true;
}

}  // namespace common

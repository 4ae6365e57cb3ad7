// Settings files as the Windows program writes them: Windows-1251 text, CRLF lines, sections and keys
// matched without regard to case. Reads come from the copy loaded last; writes are queued and `commit`
// re-reads the file, replaces only the queued keys in place and renames a temporary file over it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// Integer text as the settings file holds it: optional sign, decimal, or "0x"/"$" hex; surrounding
// spaces allowed. Nothing when the text is not a number or does not fit 32 bits.
std::optional<std::int32_t> parseIniInteger(std::string_view text);

class IniFile {
 public:
  IniFile() = default;
  explicit IniFile(std::string path);

  const std::string& path() const { return m_path; }
  // Loads the file again from disk; a missing file reads as empty. False only on a read error.
  bool reload();
  // Parses the given bytes as the file's contents (for tests and in-memory use).
  void loadFromBytes(std::string_view cp1251Text);

  // Section and key names and values are UTF-8 here; the file holds Windows-1251.
  bool hasSection(std::string_view section) const;
  bool hasKey(std::string_view section, std::string_view key) const;
  std::optional<std::string> value(std::string_view section, std::string_view key) const;
  std::string readString(std::string_view section, std::string_view key, std::string_view def) const;
  std::int32_t readInteger(std::string_view section, std::string_view key, std::int32_t def) const;
  // "1"/"0" as written; any other number reads as non-zero = true, a non-number gives the default.
  bool readBool(std::string_view section, std::string_view key, bool def) const;
  std::vector<std::string> sectionKeys(std::string_view section) const;
  std::vector<std::string> sections() const;

  void writeString(std::string_view section, std::string_view key, std::string_view value);
  void writeInteger(std::string_view section, std::string_view key, std::int64_t value);
  void writeBool(std::string_view section, std::string_view key, bool value);
  void eraseSection(std::string_view section);
  bool hasPendingWrites() const { return !m_pending.empty(); }

  // Re-reads the file, applies the queued writes, writes a temporary file and renames it. The loaded
  // copy then holds the new contents. On failure nothing on disk changes and `error` says why.
  bool commit(std::string* error = nullptr);
  // The text `commit` would write for the given current file contents.
  std::string applyPending(std::string_view currentText) const;

 private:
  enum LineKind : int { kLineOther = 0, kLineSection = 1, kLineKey = 2 };  // key: a key=value line
  struct Line {
    std::string raw;      // the line as read, without its line end
    int kind = kLineOther;
    std::string name;     // section name or key, trimmed (Windows-1251)
    std::string value;    // trimmed value for key lines
  };
  struct Pending {
    std::string section, key, value;  // Windows-1251
    bool erase = false;
  };
  static std::vector<Line> parse(std::string_view text);
  const Line* find(std::string_view section1251, std::string_view key1251) const;

  std::string m_path;
  std::vector<Line> m_lines;
  std::vector<Pending> m_pending;
};

}  // namespace common

/*
 * Turns a numeric event code and four detail bytes into a dated Russian text record, writes it to
 * a log file and a CSV file, and keeps the latest records as rows for a view. Each event passes
 * through the same chain: record, both files, trimming of old rows, filter, change callback. Texts
 * are held in UTF-8, while subscriber texts come in and file lines go out as Windows-1251. The
 * file limits are checked before a write, so rotation happens as part of adding an event.
 */
#include "dispatch/console/console_journal.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "common/cp1251.h"
#include "dispatch/console/console_tree.h"

namespace dispatch::console {

namespace {

std::string journalFormatInfo(const char* fmt, const std::uint8_t* info) {
  char buf[160];
  // The format must take exactly three unsigned values, and info must hold at least three bytes. A
  // longer text is cut to fit the buffer.
  std::snprintf(buf, sizeof buf, fmt, unsigned(info[0]), unsigned(info[1]), unsigned(info[2]));
  return buf;
}

const char* journalPlainText(std::uint8_t code) {
  switch (code) {
    case 1: return "Запуск модуля \"Управление ДС\" ";
    case 2: return "Телефон оператора не задан ! ";
    case 3: return "Посылка команды неизвестному устройству ! ";
    case 4: return "Не хватает памяти ! ";
    case 5: return "Шлюз не задан ! ";
    case 7: return "Изменение конфигурации ";
    case 10: return "Исходящий вызов. Соединение... ";
    case 11: return "Исходящий вызов. Соединение установлено ";
    case 12: return "Исходящий вызов. Соединение со шлюзом... ";
    case 13: return "Исходящий вызов. Соединение с внешним телефоном... ";
    case 14: return "Входящий вызов. Соединение... ";
    case 15: return "Входящий вызов. Соединение установлено ";
    case 17: return "Сбор конференции... ";
    case 18: return "Конференция собрана ";
    case 20: return "Соединение завершено ";
    case 21: return "Конференция завершена ";
    case 22: return "Телефон недоступен ";
    case 23: return "Телефон доступен ";
    case 24: return "Телефон оператора недоступен ";
    case 25: return "Телефон оператора доступен ";
    case 26: return "Добавление абонента в конференцию ";
    case 27: return "Абонент добавлен в конференцию ";
    case 28: return "Исключение абонента из конференции ";
    case 29: return "Завершение соединения абонента ";
    case 51: return "Неизвестная ошибка ";
    case 52: return "Завершено ";
    case 53: return "Пропущенный вызов ";
    case 54: return "Исходящий вызов. Голосовой вызов ";
    case 55: return "Удержание ";
    case 57: return "Вызов-оповещение ";
    case 58: return "Групповой вызов ";
    case 59: return "Групповой голосовой вызов ";
    case 60: return "Групповой вызов-оповещение ";
    // Null sends the caller on to the other sources: 30 to 50 except 34 have an error format, 6,
    // 16, 19 and 34 are built in JournalEventText, and 56 in MakeJournalRecord. What remains
    // becomes an unknown event.
    default: return nullptr;
  }
}

const char* journalErrorFormat(std::uint8_t code) {
  switch (code) {
    case 30: return "Поставлен на удержание (%u.%u.%u) ";
    case 31: case 46: return "Нет маршрута (%u.%u.%u) ";
    case 32: return "Нет прав доступа (%u.%u.%u) ";
    case 33: case 42: return "Ошибка сети: канал (%u.%u.%u) ";
    case 35: return "Ошибка сети: таймаут (%u.%u.%u) ";
    case 36: return "Время истекло (%u.%u.%u) ";
    case 37: case 40: return "Абонент завершил соединение (%u.%u.%u) ";
    case 38: case 39: return "Завершено (%u.%u.%u) ";
    case 41: return "Занято (%u.%u.%u) ";
    case 43: case 49: return "Ошибка сети: КИ занят (%u.%u.%u) ";
    case 44: return "Ошибка сети: КИ (%u.%u.%u) ";
    case 45: return "Ошибка сети: нет канала (%u.%u.%u) ";
    case 47: case 48: return "Ошибка сети (%u.%u.%u) ";
    case 50: return "Неизвестная ошибка (%u.%u.%u) ";
    default: return nullptr;
  }
}

bool journalPrefixed(std::uint8_t code) {
  // The codes whose own text does not say who called, so the direction from detail byte 3 is put
  // in front.
  return code == 20 || (code >= 30 && code <= 50) || code == 52 || (code >= 57 && code <= 60);
}

constexpr std::uint8_t kJournalNoInfo[4] = {0, 0, 0, 0};

// Searched as substrings of the event text, in the order of the category flags. The blank before
// "доступен" matters: without it the entry would also match "недоступен". Rewording an event text
// can therefore change what the filter shows.
const char* const kJournalCategoryText[kCatCount] = {"Входящий вызов.", "Исходящий вызов.", " доступен ",
                                                     " недоступен ", "Пропущенный вызов"};

}  // namespace

std::string JournalEventText(std::uint8_t code, const std::uint8_t* info, std::string_view transferCaption) {
  // Details that are given must be four bytes long, since byte 3 is read for prefixed codes. Null
  // counts as four zeros, which adds no direction.
  const std::uint8_t* in = info ? info : kJournalNoInfo;
  std::string text;
  if (const char* t = journalPlainText(code)) {
    text = t;
  } else if (const char* f = journalErrorFormat(code)) {
    text = journalFormatInfo(f, in);
  } else if (code == 34) {
    char buf[160];
    // The port is shown counting from 1, so byte 1 = 0 reads as port 1, while the brackets keep
    // the raw bytes.
    std::snprintf(buf, sizeof buf, "Ошибка сети: все КИ заняты, порт %u. (%u.%u.%u) ", unsigned(in[1]) + 1,
                  unsigned(in[0]), unsigned(in[1]), unsigned(in[2]));
    text = buf;
  } else if (code == 6) {
    static const char* const k6[] = {"Исходящий вызов. ", "Сбор конференции. ", "Завершение вызова. ",
                                     "Переадресация вызова. ", "Постановка на удержание. ",
                                     "Вызов внешнего абонента. "};
    // A command number outside 1 to 6 leaves just the general error text and cannot index past the
    // table.
    text = (in[0] >= 1 && in[0] <= 6) ? std::string(k6[in[0] - 1]) : std::string();
    text += "Ошибка обработки команды ! ";
  } else if (code == 16) {
    text = in[0] == 1 ? "Исходящий вызов. Поставлен на удержание "
           : in[0] == 2 ? "Входящий вызов. Поставлен на удержание "
                        : "Поставлен на удержание ";
  } else if (code == 19) {
    text = "Переадресация вызова: " + std::string(transferCaption) + " ";
  } else {
    text = "Неизвестное событие ";
  }
  if (journalPrefixed(code)) {
    // Example: code 41 with details 2, 5, 0, 1 gives "Исходящий вызов. Занято (2.5.0) ".
    if (in[3] == 1) text = "Исходящий вызов. " + text;
    else if (in[3] == 2) text = "Входящий вызов. " + text;
  }
  return text;
}

JournalRecord MakeJournalRecord(const std::tm& now, std::string_view subscriber, std::uint8_t code,
                                const std::uint8_t* info, std::string_view transferCaption) {
  JournalRecord r;
  char buf[64];
  // tm counts months from 0 and years from 1900: tm_year 125 is 2025 and prints as 25.
  std::snprintf(buf, sizeof buf, "%02d.%02d.%02d ", now.tm_mday, now.tm_mon + 1, (now.tm_year + 1900 - 2000) % 100);
  r.texts[0] = buf;
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d ", now.tm_hour, now.tm_min, now.tm_sec);
  r.texts[1] = buf;
  // For the redirection event the subscriber text is a target number, so it goes whole into the
  // event text and the name and number columns stay empty.
  if (code == 56) {
    const std::string whole = common::cp1251ToUtf8(subscriber);
    const std::uint8_t on = info ? info[0] : 0;
    r.texts[4] = (on == 1 ? "Включена переадресация. Номер: " : "Выключена переадресация. Номер: ") + whole + " ";
  } else {
    // "0" stands for no subscriber and leaves both columns empty.
    if (subscriber != "0") {
      const auto parts = SplitSubscriberText(subscriber);
      r.texts[2] = common::cp1251ToUtf8(parts.name) + " ";
      r.texts[3] = common::cp1251ToUtf8(parts.number) + " ";
    }
    r.texts[4] = JournalEventText(code, info, transferCaption);
  }
  r.texts[5] = std::to_string(code);
  return r;
}

std::string JournalLogLine(const JournalRecord& r) {
  // Converted once after joining, so all parts must still be UTF-8 here. The event code is left
  // out of this line and appears in the CSV one.
  return common::utf8ToCp1251(r.texts[0] + " " + r.texts[1] + " " + r.texts[2] + " " + r.texts[3] + " " +
                              r.texts[4] + " \r\n");
}

std::string JournalCsvLine(const JournalRecord& r) {
  return common::utf8ToCp1251(r.texts[0] + ";" + r.texts[1] + ";" + r.texts[2] + ";" + r.texts[3] + ";" +
                              r.texts[4] + ";" + r.texts[5] + "\r\n");
}

std::string JournalCsvHeader() { return common::utf8ToCp1251("Дата;Время;Имя;Номер;Событие; ;\r\n"); }

void ConsoleJournal::setLimits(std::uint32_t rows, std::uint32_t fileSizeMb, std::uint32_t fileCount) {
  m_maxRows = rows;
  m_fileSizeMb = fileSizeMb;
  m_fileCount = fileCount;
}

void ConsoleJournal::setFilter(bool master, std::array<bool, kCatCount> categories) {
  // Rows already held keep their visibility until refilter runs; new events use the filter at
  // once.
  m_master = master;
  m_categories = categories;
}

std::string ConsoleJournal::filePath(bool csv, int generation) const {
  // Generation 0 is the file being written and has no number: with base "j" the names are j.log,
  // j1.log, j2.log.
  return m_base + (generation > 0 ? std::to_string(generation) : std::string()) + (csv ? ".csv" : ".log");
}

bool ConsoleJournal::rowVisible(const std::string& eventText) const {
  // With the master switch off, or on with no category chosen, all rows show. Otherwise one
  // matching category is enough.
  if (!m_master) return true;
  bool any = false;
  for (int c = 0; c < kCatCount; ++c) {
    if (!m_categories[std::size_t(c)]) continue;
    any = true;
    if (eventText.find(kJournalCategoryText[c]) != std::string::npos) return true;
  }
  return !any;
}

void ConsoleJournal::refilter() {
  for (auto& r : m_rows) r.visible = rowVisible(r.texts[4]);
}

void ConsoleJournal::rotate(bool csv) {
  std::error_code ec;
  namespace fs = std::filesystem;
  if (m_fileCount <= 1) {
    // No numbered generation to keep: the full file goes and a new one begins.
    fs::remove(filePath(csv), ec);
    return;
  }
  // Goes from the oldest down, so each name is free before the next file moves into it. With a
  // count of 3, file 2 is removed, 1 becomes 2, and the current file becomes 1. Failures such as a
  // missing generation are ignored through ec.
  for (std::uint32_t i = m_fileCount - 1; i >= 2; --i) {
    fs::remove(filePath(csv, int(i)), ec);
    fs::rename(filePath(csv, int(i - 1)), filePath(csv, int(i)), ec);
  }
  fs::remove(filePath(csv, 1), ec);
  fs::rename(filePath(csv), filePath(csv, 1), ec);
}

void ConsoleJournal::WriteJournalFile(bool csv, const JournalRecord& r) {
  if (m_base.empty()) return;
  const std::string name = filePath(csv);
  std::error_code ec;
  auto size = std::filesystem::file_size(name, ec);
  // A file that does not exist yet reports an error and counts as empty, which also brings the CSV
  // header below.
  if (ec) size = 0;
  // The limit is in millions of bytes and is tested before the write, so a file may pass it by its
  // last line.
  if (std::uint64_t(size) > std::uint64_t(m_fileSizeMb) * 1000000ull) {
    rotate(csv);
    // The old size no longer applies after rotation. Without this reset the new CSV file would
    // start without its header.
    size = 0;
  }
  std::ofstream f(name, std::ios::binary | std::ios::app);
  if (!f) return;
  if (csv && size == 0) f << JournalCsvHeader();
  f << (csv ? JournalCsvLine(r) : JournalLogLine(r));
}

void ConsoleJournal::AddJournalEvent(std::string_view subscriber, std::uint8_t code, const std::uint8_t* info,
                                     std::string_view transferCaption) {
  std::tm now{};
  if (m_clock) {
    now = m_clock();
  } else {
    const std::time_t t = std::time(nullptr);
    // localtime_r fills the caller's own tm, not the shared buffer that localtime uses.
    localtime_r(&t, &now);
  }
  const JournalRecord rec = MakeJournalRecord(now, subscriber, code, info, transferCaption);
  WriteJournalFile(false, rec);
  WriteJournalFile(true, rec);

  // A limit of 0 still keeps the newest row, so the arithmetic below stays valid.
  const std::size_t keep = m_maxRows == 0 ? 1 : m_maxRows;
  // Makes room for one more: at 100 rows and a limit of 100, one goes. If the limit was lowered to
  // 10, 91 go and 9 stay before the new row is added.
  if (m_rows.size() >= keep) m_rows.erase(m_rows.begin(), m_rows.begin() + std::ptrdiff_t(m_rows.size() - keep + 1));
  JournalRow row;
  for (int i = 0; i < 5; ++i) row.texts[std::size_t(i)] = rec.texts[std::size_t(i)];
  row.code = code;
  row.visible = rowVisible(row.texts[4]);
  m_rows.push_back(std::move(row));
  // Raised last, so a listener already finds the new row in place with its visibility set.
  if (changed) changed();
}

}  // namespace dispatch::console

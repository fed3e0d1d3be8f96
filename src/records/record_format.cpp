#include "records/record_format.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "pc/cp437.h"

namespace records {
namespace {

// Each code page 437 byte's UTF-8 bytes, worked out once: converting is most
// of what printing a record costs.
struct Encoded {
  char bytes[3];
  uint8_t size;
};

constexpr std::array<Encoded, 256> MakeUtf8Table() {
  std::array<Encoded, 256> table{};
  for (size_t byte = 0; byte < 256; ++byte) {
    // The PC shows NUL as a blank; here it must stay visible as what it is.
    char32_t glyph = byte == 0 ? U'\u2400' : platform::kCp437Glyphs[byte];
    Encoded& encoded = table[byte];
    if (glyph < 0x80) {
      encoded = {{static_cast<char>(glyph), 0, 0}, 1};
    } else if (glyph < 0x800) {
      encoded = {
          {static_cast<char>(0xC0 | glyph >> 6), static_cast<char>(0x80 | (glyph & 0x3F)), 0}, 2};
    } else {
      encoded = {
          {static_cast<char>(0xE0 | glyph >> 12), static_cast<char>(0x80 | (glyph >> 6 & 0x3F)),
           static_cast<char>(0x80 | (glyph & 0x3F))},
          3};
    }
  }
  return table;
}

constexpr std::array<Encoded, 256> kUtf8 = MakeUtf8Table();

bool Printable(unsigned char byte) {
  return byte >= 0x20 && byte < 0x7F;
}

// The length of the well-formed UTF-8 sequence at the start of text, or 0.
size_t Utf8Sequence(std::string_view text) {
  auto at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = at(0);
  if (lead < 0x80) return 1;
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((at(i) & 0xC0) != 0x80) return 0;
  }
  // No overlong forms, no surrogates, nothing past U+10FFFF.
  if (lead == 0xE0 && at(1) < 0xA0) return 0;
  if (lead == 0xED && at(1) >= 0xA0) return 0;
  if (lead == 0xF0 && at(1) < 0x90) return 0;
  if (lead == 0xF4 && at(1) >= 0x90) return 0;
  return length;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Column {
  const char* name;
  const std::optional<std::string> Record::*field;
};
constexpr Column kMemberColumns[] = {{"handle", &Record::handle},
                                     {"role", &Record::role},
                                     {"speciality", &Record::speciality},
                                     {"contact", &Record::contact}};
constexpr Column kDistroColumns[] = {{"kind", &Record::kind},     {"board", &Record::board},
                                     {"analog", &Record::analog}, {"isdn", &Record::isdn},
                                     {"login", &Record::login},   {"address", &Record::address}};

std::span<const Column> ColumnsOf(Record::Type type) {
  if (type == Record::Type::Member) return kMemberColumns;
  return kDistroColumns;
}

const char* TypeName(const Record& record) {
  return record.type == Record::Type::Member ? "member" : "distro";
}

// A field in CSV: after conversion it holds no control characters, so only a
// comma or a quote makes it need quotes.
void AppendCsvText(std::string& out, std::string_view cp437) {
  if (cp437.find_first_of(",\"") == std::string_view::npos) {
    AppendUtf8(out, cp437);
    return;
  }
  out += '"';
  for (char byte : cp437) {
    if (byte == '"') out += '"';
    const Encoded& encoded = kUtf8[static_cast<unsigned char>(byte)];
    out.append(encoded.bytes, encoded.size);
  }
  out += '"';
}

// A field in JSON: after conversion only quotes and backslashes need escapes.
void AppendJsonText(std::string& out, std::string_view cp437) {
  out += '"';
  for (char byte : cp437) {
    if (byte == '"' || byte == '\\') out += '\\';
    const Encoded& encoded = kUtf8[static_cast<unsigned char>(byte)];
    out.append(encoded.bytes, encoded.size);
  }
  out += '"';
}

void AppendNumber(std::string& out, std::int64_t number) {
  char digits[24];
  size_t size = 0;
  auto value = static_cast<std::uint64_t>(number);
  do {
    digits[size++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (size > 0) out += digits[--size];
}

size_t Digits(std::int64_t number) {
  size_t digits = 1;
  for (auto value = static_cast<std::uint64_t>(number); value >= 10; value /= 10) ++digits;
  return digits;
}

}  // namespace

void AppendUtf8(std::string& out, std::string_view cp437) {
  size_t at = 0;
  while (at < cp437.size()) {
    // Runs of printable ASCII, most of any record, go over in one piece.
    size_t run = at;
    while (run < cp437.size() && Printable(static_cast<unsigned char>(cp437[run]))) ++run;
    out.append(cp437.data() + at, run - at);
    for (at = run; at < cp437.size() && !Printable(static_cast<unsigned char>(cp437[at])); ++at) {
      const Encoded& encoded = kUtf8[static_cast<unsigned char>(cp437[at])];
      out.append(encoded.bytes, encoded.size);
    }
  }
}

std::string Utf8(std::string_view cp437) {
  std::string text;
  AppendUtf8(text, cp437);
  return text;
}

std::string SafeName(std::string_view name) {
  std::string safe;
  while (!name.empty()) {
    size_t length = Utf8Sequence(name);
    if (length == 0) {
      safe += kReplacement;
      length = 1;
    } else if (length == 1 && !Printable(static_cast<unsigned char>(name[0]))) {
      safe += '?';
    } else {
      safe.append(name.substr(0, length));
    }
    name.remove_prefix(length);
  }
  return safe;
}

size_t Width(std::string_view utf8) {
  size_t width = 0;
  for (unsigned char byte : utf8) width += (byte & 0xC0) != 0x80;
  return width;
}

void AppendCsvField(std::string& out, std::string_view utf8) {
  if (utf8.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += utf8;
    return;
  }
  out += '"';
  for (char c : utf8) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  while (!text.empty()) {
    size_t length = Utf8Sequence(text);
    unsigned char c = static_cast<unsigned char>(text[0]);
    if (length == 0) {
      out += kReplacement;
      length = 1;
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  out += '"';
}

FileName::FileName(std::string_view name) : shown(SafeName(name)), width(Width(shown)) {
  AppendCsvField(csv, shown);
  AppendJsonString(json, name);
}

void AppendCsvHeader(std::string& out) {
  out += "file,line,type,complete";
  for (const Column& column : kMemberColumns) (out += ',') += column.name;
  for (const Column& column : kDistroColumns) (out += ',') += column.name;
  out += "\r\n";
}

void AppendCsvRow(std::string& out, const FileName& file, const Record& record) {
  out += file.csv;
  out += ',';
  AppendNumber(out, record.line);
  out += ',';
  out += TypeName(record);
  out += record.complete ? ",yes" : ",no";
  for (const Column& column : kMemberColumns) {
    out += ',';
    if (const auto& value = record.*column.field) AppendCsvText(out, *value);
  }
  for (const Column& column : kDistroColumns) {
    out += ',';
    if (const auto& value = record.*column.field) AppendCsvText(out, *value);
  }
  out += "\r\n";
}

void AppendJsonLine(std::string& out, const FileName& file, const Record& record) {
  out += "{\"file\":";
  out += file.json;
  out += ",\"line\":";
  AppendNumber(out, record.line);
  out += ",\"type\":\"";
  out += TypeName(record);
  out += record.complete ? "\",\"complete\":true" : "\",\"complete\":false";
  for (const Column& column : ColumnsOf(record.type)) {
    out += ",\"";
    out += column.name;
    out += "\":";
    if (const auto& value = record.*column.field) {
      AppendJsonText(out, *value);
    } else {
      out += "null";
    }
  }
  out += "}\n";
}

// The columns: file, line, the type's fields, complete.
Table::Table(Record::Type type) : type_(type) {
  widths_.push_back(Width("file"));
  widths_.push_back(Width("line"));
  for (const Column& column : ColumnsOf(type)) widths_.push_back(Width(column.name));
  widths_.push_back(Width("complete"));
}

void Table::Measure(const FileName& file, const Record& record) {
  if (record.type != type_) return;
  ++rows_;
  size_t column = 0;
  auto widen = [&](size_t width) {
    widths_[column] = std::max(widths_[column], width);
    ++column;
  };
  widen(file.width);
  widen(Digits(record.line));
  // Every code page 437 byte is one character in UTF-8.
  for (const Column& column : ColumnsOf(type_)) {
    const auto& value = record.*column.field;
    widen(value ? value->size() : 0);
  }
  widen(Width(record.complete ? "yes" : "no"));
}

void Table::AppendCell(std::string& out, std::string_view text, size_t width, size_t column) const {
  out += text;
  if (column + 1 == widths_.size()) return;
  // A row wider than measured (a file that changed in between) stays readable.
  size_t pad = widths_[column] > width ? widths_[column] - width : 0;
  out.append(pad + 2, ' ');
}

void Table::AppendHeading(std::string& out) const {
  out += type_ == Record::Type::Member ? "Members\n" : "Distribution sites\n";
  size_t column = 0;
  auto cell = [&](std::string_view name) {
    AppendCell(out, name, Width(name), column);
    ++column;
  };
  cell("file");
  cell("line");
  for (const Column& each : ColumnsOf(type_)) cell(each.name);
  cell("complete");
  out += '\n';
}

void Table::AppendRow(std::string& out, const FileName& file, const Record& record) const {
  if (record.type != type_) return;
  AppendCell(out, file.shown, file.width, 0);
  size_t start = out.size();
  AppendNumber(out, record.line);
  AppendCell(out, {}, out.size() - start, 1);
  size_t column = 2;
  for (const Column& each : ColumnsOf(type_)) {
    const auto& value = record.*each.field;
    std::string_view text = value ? std::string_view(*value) : std::string_view();
    AppendUtf8(out, text);
    AppendCell(out, {}, text.size(), column);
    ++column;
  }
  AppendCell(out, record.complete ? "yes" : "no", record.complete ? 3 : 2, column);
  out += '\n';
}

}  // namespace records

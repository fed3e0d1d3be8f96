#include "records/record_format.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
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

// Tab and CR, which begin formulas too, never begin a cell here: a record's
// control bytes are their code page 437 pictures, and a file name's are '?'.
bool StartsAFormula(std::string_view text) {
  return !text.empty() && std::string_view("=+-@").find(text.front()) != std::string_view::npos;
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

// Writes straight into room made at the end of a text for the longest form
// of what is written, cut to size at the end: a byte at a time through
// std::string::append would cost more than all the converting.
class Put {
 public:
  Put(std::string& out, size_t most) : out_(out) {
    size_t start = out.size();
    out.resize(start + most);
    at_ = out.data() + start;
  }
  ~Put() { out_.resize(static_cast<size_t>(at_ - out_.data())); }
  Put(const Put&) = delete;
  Put& operator=(const Put&) = delete;

  // The room each code page 437 byte may take in the forms below.
  static constexpr size_t kPerByte = 5;

  void Text(std::string_view text) {
    std::memcpy(at_, text.data(), text.size());
    at_ += text.size();
  }
  void Byte(char byte) { *at_++ = byte; }
  void Spaces(size_t count) {
    std::memset(at_, ' ', count);
    at_ += count;
  }
  void Number(std::int64_t number) {
    char digits[24];
    size_t size = 0;
    auto value = static_cast<std::uint64_t>(number);
    do {
      digits[size++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (size > 0) *at_++ = digits[--size];
  }
  // All four bytes of the table's entry go, its size says how many count.
  void Utf8(std::string_view cp437) {
    for (char byte : cp437) {
      const Encoded& encoded = kUtf8[static_cast<unsigned char>(byte)];
      std::memcpy(at_, &encoded, sizeof encoded);
      at_ += encoded.size;
    }
  }
  // A field in CSV: after conversion it holds no control characters, so only
  // a comma or a quote makes it need quotes. The apostrophe fits in the
  // room FieldsRoom makes: no byte takes all of its kPerByte here.
  void Csv(std::string_view cp437, CsvCells cells) {
    bool quoted = false;
    for (char byte : cp437) quoted |= byte == ',' || byte == '"';
    if (quoted) Byte('"');
    if (cells == CsvCells::SpreadsheetSafe && StartsAFormula(cp437)) Byte('\'');
    if (!quoted) return Utf8(cp437);
    for (char byte : cp437) {
      if (byte == '"') Byte('"');
      Utf8({&byte, 1});
    }
    Byte('"');
  }
  // A field in JSON: after conversion only quotes and backslashes need escapes.
  void Json(std::string_view cp437) {
    Byte('"');
    for (char byte : cp437) {
      if (byte == '"' || byte == '\\') Byte('\\');
      Utf8({&byte, 1});
    }
    Byte('"');
  }

 private:
  std::string& out_;
  char* at_;
};

static_assert(sizeof(Encoded) == 4);

// Room for a row's fixed parts: column names, numbers, literals.
constexpr size_t kRowRoom = 256;

size_t FieldsRoom(const Record& record) {
  size_t room = 0;
  for (const auto* field :
       {&record.handle, &record.role, &record.speciality, &record.contact, &record.kind,
        &record.board, &record.analog, &record.isdn, &record.login, &record.address}) {
    if (*field) room += (*field)->size() * Put::kPerByte + 2;
  }
  return room;
}

size_t Digits(std::int64_t number) {
  size_t digits = 1;
  for (auto value = static_cast<std::uint64_t>(number); value >= 10; value /= 10) ++digits;
  return digits;
}

}  // namespace

void AppendUtf8(std::string& out, std::string_view cp437) {
  Put(out, cp437.size() * Put::kPerByte).Utf8(cp437);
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

void AppendCsvField(std::string& out, std::string_view utf8, CsvCells cells) {
  const bool quoted = utf8.find_first_of(",\"\r\n") != std::string_view::npos;
  if (quoted) out += '"';
  if (cells == CsvCells::SpreadsheetSafe && StartsAFormula(utf8)) out += '\'';
  if (!quoted) {
    out += utf8;
    return;
  }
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
  AppendCsvField(csv, shown, CsvCells::SpreadsheetSafe);
  AppendCsvField(exactCsv, shown, CsvCells::Exact);
  AppendJsonString(json, name);
}

void AppendCsvHeader(std::string& out) {
  out += "file,line,type,complete";
  for (const Column& column : kMemberColumns) (out += ',') += column.name;
  for (const Column& column : kDistroColumns) (out += ',') += column.name;
  out += "\r\n";
}

void AppendCsvRow(std::string& out, const FileName& file, const Record& record, CsvCells cells) {
  const std::string& name = file.Csv(cells);
  Put put(out, kRowRoom + name.size() + FieldsRoom(record));
  put.Text(name);
  put.Byte(',');
  put.Number(record.line);
  put.Text(record.type == Record::Type::Member ? ",member" : ",distro");
  put.Text(record.complete ? ",yes" : ",no");
  for (auto columns :
       {std::span<const Column>(kMemberColumns), std::span<const Column>(kDistroColumns)}) {
    for (const Column& column : columns) {
      put.Byte(',');
      if (const auto& value = record.*column.field) put.Csv(*value, cells);
    }
  }
  put.Text("\r\n");
}

void AppendJsonLine(std::string& out, const FileName& file, const Record& record) {
  Put put(out, kRowRoom + file.json.size() + FieldsRoom(record));
  put.Text("{\"file\":");
  put.Text(file.json);
  put.Text(",\"line\":");
  put.Number(record.line);
  put.Text(record.type == Record::Type::Member ? ",\"type\":\"member\"" : ",\"type\":\"distro\"");
  put.Text(record.complete ? ",\"complete\":true" : ",\"complete\":false");
  for (const Column& column : ColumnsOf(record.type)) {
    put.Text(",\"");
    put.Text(column.name);
    put.Text("\":");
    if (const auto& value = record.*column.field) {
      put.Json(*value);
    } else {
      put.Text("null");
    }
  }
  put.Text("}\n");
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

// A row wider than measured (a file that changed in between) stays readable.
size_t Table::Padding(size_t width, size_t column) const {
  if (column + 1 == widths_.size()) return 0;
  return (widths_[column] > width ? widths_[column] - width : 0) + 2;
}

void Table::AppendHeading(std::string& out) const {
  out += type_ == Record::Type::Member ? "Members\n" : "Distribution sites\n";
  size_t column = 0;
  auto cell = [&](std::string_view name) {
    out += name;
    out.append(Padding(Width(name), column++), ' ');
  };
  cell("file");
  cell("line");
  for (const Column& each : ColumnsOf(type_)) cell(each.name);
  cell("complete");
  out += '\n';
}

void Table::AppendRow(std::string& out, const FileName& file, const Record& record) const {
  if (record.type != type_) return;
  size_t room = kRowRoom + file.shown.size() + FieldsRoom(record);
  for (size_t width : widths_) room += width + 2;
  Put put(out, room);
  put.Text(file.shown);
  put.Spaces(Padding(file.width, 0));
  put.Number(record.line);
  put.Spaces(Padding(Digits(record.line), 1));
  size_t column = 2;
  for (const Column& each : ColumnsOf(type_)) {
    const auto& value = record.*each.field;
    std::string_view text = value ? std::string_view(*value) : std::string_view();
    // Every code page 437 byte is one character in UTF-8.
    put.Utf8(text);
    put.Spaces(Padding(text.size(), column++));
  }
  put.Text(record.complete ? "yes" : "no");
  put.Byte('\n');
}

}  // namespace records

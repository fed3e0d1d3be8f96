// quendal-records: the applications collected in QUENDAL.TXT files, as a
// table, CSV or JSON Lines, in UTF-8.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "pc/cp437.h"
#include "records/record_reader.h"

namespace {

constexpr char kUsage[] =
    "usage: quendal-records [--csv | --json] FILE...\n"
    "Prints the applications in QUENDAL.TXT files, one row per record: an aligned\n"
    "table, or CSV (RFC 4180) with --csv, or JSON Lines with --json; all UTF-8.\n"
    "Exit code 0 when every line was understood, 1 when some were not, 2 when a\n"
    "file could not be read.\n";

// Code page 437 bytes as UTF-8; control bytes become their pictures, so no
// file can send a terminal its own control sequences.
std::string Utf8(const std::string& cp437) {
  std::string text;
  for (unsigned char byte : cp437) {
    platform::AppendUtf8(text, byte == 0 ? U'\u2400' : platform::GlyphOf(byte));
  }
  return text;
}

// A file name as given (the system's own encoding), its control bytes shown as ?.
std::string SafeName(const std::string& name) {
  std::string safe = name;
  for (char& c : safe) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return safe;
}

size_t Width(const std::string& utf8) {
  size_t width = 0;
  for (unsigned char byte : utf8) width += (byte & 0xC0) != 0x80;
  return width;
}

struct Row {
  std::string file;
  const records::Record* record;
};

// Every column of either kind of record, as CSV and JSON name them.
struct Column {
  const char* name;
  const std::optional<std::string> records::Record::*field;
};
constexpr Column kMemberColumns[] = {{"handle", &records::Record::handle},
                                     {"role", &records::Record::role},
                                     {"speciality", &records::Record::speciality},
                                     {"contact", &records::Record::contact}};
constexpr Column kDistroColumns[] = {
    {"kind", &records::Record::kind},     {"board", &records::Record::board},
    {"analog", &records::Record::analog}, {"isdn", &records::Record::isdn},
    {"login", &records::Record::login},   {"address", &records::Record::address}};

std::string Field(const records::Record& record, const Column& column) {
  const auto& value = record.*column.field;
  return value ? Utf8(*value) : "";
}

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

void PrintCsv(const std::vector<Row>& rows) {
  // Built by appending only: GCC 12 warns (-Wrestrict, falsely) about the
  // inserts that "," + std::string compiles to.
  std::string out = "file,line,type,complete";
  auto field = [&out](const std::string& text) {
    out += ',';
    out += CsvField(text);
  };
  for (const Column& column : kMemberColumns) field(column.name);
  for (const Column& column : kDistroColumns) field(column.name);
  out += "\r\n";
  for (const Row& row : rows) {
    const records::Record& record = *row.record;
    out += CsvField(SafeName(row.file));
    field(std::to_string(record.line));
    field(record.type == records::Record::Type::Member ? "member" : "distro");
    field(record.complete ? "yes" : "no");
    for (const Column& column : kMemberColumns) field(Field(record, column));
    for (const Column& column : kDistroColumns) field(Field(record, column));
    out += "\r\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
}

std::string JsonString(const std::string& text) {
  std::string quoted = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      quoted += escape;
    } else {
      quoted += static_cast<char>(c);
    }
  }
  return quoted + "\"";
}

void PrintJson(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    const records::Record& record = *row.record;
    const bool member = record.type == records::Record::Type::Member;
    std::string out = "{\"file\":" + JsonString(row.file) +
                      ",\"line\":" + std::to_string(record.line) + ",\"type\":\"" +
                      (member ? "member" : "distro") +
                      "\",\"complete\":" + (record.complete ? "true" : "false");
    auto fields = [&](const auto& columns) {
      for (const Column& column : columns) {
        const auto& value = record.*column.field;
        out +=
            std::string(",\"") + column.name + "\":" + (value ? JsonString(Utf8(*value)) : "null");
      }
    };
    if (member) {
      fields(kMemberColumns);
    } else {
      fields(kDistroColumns);
    }
    out += "}\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
}

template <size_t N>
void PrintTable(const char* title, const std::vector<Row>& rows, records::Record::Type type,
                const Column (&columns)[N]) {
  std::vector<std::vector<std::string>> cells;
  std::vector<std::string> header = {"file", "line"};
  for (const Column& column : columns) header.push_back(column.name);
  header.push_back("complete");
  cells.push_back(header);
  for (const Row& row : rows) {
    if (row.record->type != type) continue;
    std::vector<std::string> line = {SafeName(row.file), std::to_string(row.record->line)};
    for (const Column& column : columns) line.push_back(Field(*row.record, column));
    line.push_back(row.record->complete ? "yes" : "no");
    cells.push_back(line);
  }
  if (cells.size() == 1) return;
  std::vector<size_t> widths(header.size(), 0);
  for (const auto& line : cells) {
    for (size_t i = 0; i < line.size(); ++i) widths[i] = std::max(widths[i], Width(line[i]));
  }
  std::string out = std::string(title) + "\n";
  for (const auto& line : cells) {
    for (size_t i = 0; i < line.size(); ++i) {
      out += line[i];
      if (i + 1 < line.size()) out += std::string(widths[i] - Width(line[i]) + 2, ' ');
    }
    out += "\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
  enum class Format { Table, Csv, Json } format = Format::Table;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--csv") {
      format = Format::Csv;
    } else if (argument == "--json") {
      format = Format::Json;
    } else if (argument == "--help" || argument == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (argument == "--") {
      for (++i; i < argc; ++i) files.push_back(argv[i]);
    } else if (!argument.empty() && argument[0] == '-') {
      std::fprintf(stderr, "quendal-records: unknown option %s\n%s", argument.c_str(), kUsage);
      return 2;
    } else {
      files.push_back(argument);
    }
  }
  if (files.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  int status = 0;
  std::vector<records::Reading> readings;
  std::vector<Row> rows;
  readings.reserve(files.size());
  for (const std::string& name : files) {
    std::ifstream file(name, std::ios::binary);
    std::ostringstream bytes;
    if (file) bytes << file.rdbuf();
    if (!file || file.bad()) {
      std::fprintf(stderr, "quendal-records: %s: %s\n", SafeName(name).c_str(),
                   std::strerror(errno));
      status = 2;
      continue;
    }
    readings.push_back(records::ReadRecords(bytes.str()));
    for (const records::Problem& problem : readings.back().problems) {
      std::fprintf(stderr, "quendal-records: %s:%d: %s: %s\n", SafeName(name).c_str(), problem.line,
                   problem.why.c_str(), Utf8(problem.text).c_str());
      if (status == 0) status = 1;
    }
    for (const records::Record& record : readings.back().records) rows.push_back({name, &record});
  }

  switch (format) {
    case Format::Csv:
      PrintCsv(rows);
      break;
    case Format::Json:
      PrintJson(rows);
      break;
    case Format::Table:
      PrintTable("Members", rows, records::Record::Type::Member, kMemberColumns);
      if (std::any_of(
              rows.begin(), rows.end(),
              [](const Row& row) { return row.record->type == records::Record::Type::Member; }) &&
          std::any_of(rows.begin(), rows.end(), [](const Row& row) {
            return row.record->type == records::Record::Type::Distro;
          })) {
        std::fputs("\n", stdout);
      }
      PrintTable("Distribution sites", rows, records::Record::Type::Distro, kDistroColumns);
      break;
  }
  return status;
}

// Texts the data tools read and write: CSV (RFC 4180: fields quoted when
// they hold a comma, a quote or a line break, quotes doubled, records ended
// by CR LF, a header line of names) and JSON lines (one object a record,
// texts in UTF-8 from the tables' Windows code page 1252).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// ---- Writing ----------------------------------------------------------------

// Appends one CSV field (quoted when it must be).
void csv4appendField(std::string& out, std::string_view value);

// Appends a JSON string: value's bytes read as code page 1252, written as
// UTF-8 with the characters JSON requires escaped.
void json4appendString(std::string& out, std::string_view value);

// True when text is a JSON number as it stands; otherwise *fixed, when
// given, receives the JSON form of a number text with a bare decimal point
// (".5" is "0.5", "-.5" is "-0.5", "5." is "5") and true is returned if
// that is one.
bool json4number(std::string_view text, std::string* fixed);

// Buffered writing in large blocks.
struct text4out {
  std::FILE* file = stdout;
  std::string buffer;
  bool failed = false;  // a write failed (the disk is full, the reader went away)
};
// Writes the buffer out once it holds more than a block (always with force).
void text4flush(text4out& out, bool force);

// ---- Reading CSV ------------------------------------------------------------

// A CSV file read record by record; records may span lines inside quotes.
// Line ends CR LF, LF and CR are all accepted.
struct csv4reader {
  std::FILE* file = nullptr;
  std::vector<char> block;   // bytes read and not yet used
  size_t at = 0;             // the next byte of block
  size_t filled = 0;         // bytes in block
  bool atEnd = false;        // the file is used up
  int64_t consumed = 0;      // bytes of the file used so far
  int64_t line = 0;          // line of the file where the last record began (from 1)
  int64_t nextLine = 1;      // line of the next record
  std::string storage;       // the last record's field texts, one after the other
  std::vector<size_t> ends;  // where each field ends in storage
};

// Opens path for reading; false when it cannot be opened.
bool csv4open(csv4reader& reader, const std::string& path);
void csv4close(csv4reader& reader);
// Reads the next record into reader.storage and reader.ends: 1 read, 0 at
// the end of the file, -1 when a quoted field is never closed or the file
// cannot be read.
int csv4read(csv4reader& reader);
// Field i of the last record.
inline std::string_view csv4field(const csv4reader& reader, size_t i) {
  const size_t begin = i == 0 ? 0 : reader.ends[i - 1];
  return std::string_view(reader.storage).substr(begin, reader.ends[i] - begin);
}

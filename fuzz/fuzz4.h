// Fuzz entries: one function per reader or parser that takes an arbitrary
// byte string, feeds it to the engine and checks that the engine answers
// codes and stays usable. The libFuzzer harnesses call them, and so does the
// replay test that runs the saved findings in the normal suite. Each entry
// returns 0 and never keeps state between calls except its scratch files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The bytes are a table file (header, descriptors, records), opened beside
// a small valid memo file; every record and field is read, a record is
// changed and appended, and the table is closed.
int fuzz4table(const uint8_t* data, size_t size);

// The bytes are a memo file beside a small valid table whose records refer
// to several blocks; every value is read, values are written and the file
// is compacted.
int fuzz4memo(const uint8_t* data, size_t size);

// The bytes are an expression text compiled against a classic and a
// format-30 table, evaluated on every record and turned into keys.
int fuzz4expression(const uint8_t* data, size_t size);

// The bytes are commands, one a line, with their arguments separated by tab
// characters, run through the dispatcher over small tables in a scratch
// directory; a line naming a file outside it (absolute, a drive, "..") is
// skipped.
int fuzz4commands(const uint8_t* data, size_t size);

// The bytes are a compound index file opened alone for a small sound table
// of the test data; every tag is walked, positioned and sought, and the
// table moves in each tag's order.
int fuzz4index(const uint8_t* data, size_t size);

// The bytes are a movie script for the norvalis program's parser; the
// first line is also parsed alone as an expression.
int fuzz4script(const uint8_t* data, size_t size);

// One scratch directory per process, made on first use and removed at exit;
// making it also limits the size of the files the process writes.
const std::string& fuzz4scratch();
// Writes bytes as the file name in the scratch directory; its full path.
std::string fuzz4put(const std::string& name, const void* bytes, size_t size);
std::string fuzz4put(const std::string& name, const std::string& bytes);
// The bytes of a file of the project's test data (relative to tests/data).
std::string fuzz4testData(const std::string& relative);

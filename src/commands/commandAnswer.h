// The answer of a command: the four helpers that form the one answer text
// of the call being served, the globals gDBErrorFlag and gDBTraceTemp, the
// translation of engine results into the codes a movie sees, and the codes
// the command layer raises on its own.
#pragma once

#include <cstdint>
#include <string_view>

// ---- Mapping of engine results --------------------------------------------

// How an engine result is read when it becomes a movie's code.
enum class mapKind : uint8_t {
  status = 1,     // an operation that yields success, failure or a count
  move,           // a move or search: its positive outcomes matter
  afterShutdown,  // map the engine's recorded error, after shutdown
  afterOpen,      // map the engine's recorded error, after opening a table
};

// The code a movie sees for value under kind. The after… kinds map the
// engine's lastError instead of value. A positive value under move goes
// through the table of outcomes (unknown ones stay as they are); otherwise 0
// and positive values give 0 and a negative value goes through the table of
// errors. A negative value that table lacks is never success: it gives the
// mapping of the error the engine has recorded, or -950 when none is
// recorded.
int mapResult(int value, mapKind kind);

// ---- Codes of the command layer -------------------------------------------

constexpr int codeNoRecord = -1;        // no current record, nothing to sum, unknown alias, no memory for a text
constexpr int codeFieldName = -4;       // a field name that matches no field
constexpr int codeNoCurrent = -5;       // no current record; skip count 0; unknown memo field
constexpr int codeNotNumericField = -6; // summing a field that is not numeric
constexpr int codeParameter = -7;       // missing or non-numeric parameter, letter not allowed
constexpr int codeCreate = -100;        // creating a table or index file failed
constexpr int codeOpen = -120;          // opening failed, or the ID list is full
constexpr int codeMemoRead = -140;      // reading a memo failed, or it is empty
constexpr int codeBadId = -240;         // an ID that names nothing, or no current table
constexpr int codeSeekSkip = -300;      // skipping through seek matches with a count below 1
constexpr int codeTagName = -320;       // a tag name that matches no tag
constexpr int codeReserved = -570;      // the fixed answer of the reserved command 23
constexpr int codeLocate = -530;        // a locate expression that does not compile or evaluate
constexpr int codeNotMemo = -610;       // a memo operation on a field that is not a memo
constexpr int codeTooLong = -620;       // a result or line beyond its buffer, an input beyond its limit
constexpr int codeRelationState = -800; // a relation command in the wrong relation state
constexpr int codeNoRelation = -810;    // requery without a relation
constexpr int codeNotOptimised = -840;  // a query the indexes cannot fully answer
constexpr int codeAnswerMemory = -900;  // no memory for an answer text
constexpr int codeEngineUnknown = -950; // an engine failure without a recorded error
constexpr int codeKeyEmpty = -960;      // a scramble key that is empty
constexpr int codeTextEmpty = -961;     // a text to scramble that is empty
constexpr int codePrefixShort = -962;   // a directory prefix of 2 characters or fewer
constexpr int codeOptionLetters = -963; // "D" without a mode letter, or "E" without "G"
constexpr int codeListLength = -980;    // two line lists of different length

// ---- Answer helpers (act on currentCall(); nothing outside a call) --------

// The answer becomes text; gDBErrorFlag and the engine error state stay.
void answerText(std::string_view text);
// The answer becomes the decimal text of n; gDBErrorFlag stays.
void answerNumber(int64_t n);
// Clears the engine's error state; the answer and gDBErrorFlag become the
// secondary status when that is negative, else n.
void answerStatus(int64_t n);
// Clears the engine's error state, writes the trace of engineCode and
// mappedCode to gDBTraceTemp ("PC:N1410HXN950IP:720"), and sets the answer
// and gDBErrorFlag to mappedCode. engineCode is 0 for the layer's own errors.
void answerError(int engineCode, int mappedCode);

// Maps result with kind; a negative mapping answers answerError(result,
// mapped) and true. Otherwise nothing is answered and false is returned.
bool answerIfError(int result, mapKind kind);
// Maps result with kind and answers it: answerError(result, mapped) when the
// mapping is negative, else answerStatus(mapped).
void answerMapped(int result, mapKind kind);

// Result codes of engine operations, the error routine, and the two helpers
// that keep errors across work that must run after a failure. An engine
// operation returns 0, a positive condition, or a negative error code; a
// negative code is reported here, stored in the context with the number of
// the reporting site, and refuses further work (-1410) until cleared.
#pragma once

#include <cstdint>

struct engine4;

// Positive conditions: returned, never reported.
constexpr int r4keyNotFound = 2;    // seek: the table stands on the next greater key
constexpr int r4eof = 3;            // no (further) record in the current order
constexpr int r4bof = 4;            // a backward move passed the first record
constexpr int r4noRecord = 5;       // a record number that does not exist (quiet -70)
constexpr int r4uniqueRefused = 20; // duplicate key refused by a unique tag
constexpr int r4uniqueSkipped = 25; // duplicate key left out silently
constexpr int r4locked = 50;        // lock held by another user, retries used up
constexpr int r4noCreate = 60;      // create refused: the file exists (quiet -20)
constexpr int r4noOpen = 70;        // open failed (quiet form)
constexpr int r4noTag = 80;         // seek without a selected tag
constexpr int r4noSlave = 90;       // relation found no slave record (quiet form)

// Error codes.
constexpr int e4close = -10;
constexpr int e4create = -20;
constexpr int e4length = -30;
constexpr int e4lengthSet = -40;
constexpr int e4lock = -50;
constexpr int e4open = -60;
constexpr int e4openAccess = -61;
constexpr int e4openShare = -62;
constexpr int e4openTooMany = -63;
constexpr int e4openNotFound = -64;
constexpr int e4openTwice = -69;
constexpr int e4read = -70;
constexpr int e4unlock = -110;
constexpr int e4write = -120;
constexpr int e4data = -200;
constexpr int e4fieldName = -210;
constexpr int e4recordLength = -230;
constexpr int e4seekType = -250;
constexpr int e4index = -310;
constexpr int e4tagName = -330;
constexpr int e4unique = -340;
constexpr int e4tagInfo = -350;
// Expression parse errors.
constexpr int e4exprComma = -400;         // an argument followed by other than "," or ")"
constexpr int e4exprAlias = -420;         // alias before "->" not found
constexpr int e4exprBranchLength = -422;  // IIF branches of different lengths
constexpr int e4exprNotConstant = -425;   // a folded argument that is no constant
constexpr int e4exprArgCount = -430;      // wrong number of arguments
constexpr int e4exprOverflow = -440;      // too many pending values, or a length out of range
constexpr int e4exprParen = -450;         // missing ")"
constexpr int e4exprType = -460;          // no overload takes the argument types
constexpr int e4exprFunction = -470;      // function name not found
constexpr int e4exprOperator = -480;      // no operator where one is expected
constexpr int e4exprOperand = -490;       // text that is no operand, or a field name too long
constexpr int e4exprUnterminated = -500;  // text constant without its closing delimiter
constexpr int e4exprTagField = -510;      // field of another table in a tag expression
constexpr int e4flush = -630;
constexpr int e4relate = -710;
constexpr int e4relateRefer = -720;
constexpr int e4noRecordMove = -910;
constexpr int e4memory = -920;
constexpr int e4parm = -930;
constexpr int e4parmNull = -935;
constexpr int e4result = -950;
constexpr int e4info = -970;
constexpr int e4notSupported = -1090;
constexpr int e4version = -1095;
constexpr int e4errorHeld = -1410;
constexpr int e4nameConflict = -1420;

// Reports code from site location: stores both in the context (when one is
// given), passes everything to the error hook and returns code.
int engine4report(engine4* engine, int code, int location);
int engine4reportTexts(engine4* engine, int code, int location, const char* text1,
                       const char* text2 = nullptr, const char* text3 = nullptr);

// Sets the context's error code (0 clears it) and returns the previous one.
int engine4errorSet(engine4& engine, int code);

// engine4errorHeld (engine4.h): whether the context holds a negative code;
// operations then return -1410.

// The one place where a message display or a log attaches. The default hook
// does nothing; engine4setErrorHook(nullptr) restores it. Returns the old hook.
using engine4errorHook = void (*)(engine4* engine, int code, int location, const char* text1,
                                  const char* text2, const char* text3);
engine4errorHook engine4setErrorHook(engine4errorHook hook);

// ---------------------------------------------------------------------------
// Keeping errors across work that runs after a failure
// ---------------------------------------------------------------------------

// The first failure of steps that all run whatever the ones before them
// answered (closing, releasing, undoing, updating every tag of a record):
//   engine4firstFailure rc;
//   rc.keep(stepOne());
//   rc.keep(stepTwo());
//   return rc.code;
// code is the first negative result kept, or 0; positive results are
// outcomes, not failures, and are not kept.
struct engine4firstFailure {
  int code = 0;
  // Keeps result when it is the first failure; returns result unchanged.
  int keep(int result) {
    if (result < 0 && code == 0) code = result;
    return result;
  }
  bool failed() const { return code < 0; }
};

// Sets the error the context holds aside for the length of a scope, so that
// work which refuses while an error is held (an undo walk, the release of
// what a failed step had taken) can run; at the end of the scope the saved
// error and its reporting site are put back, unless that work reported a
// newer error, which then stands. When the context holds no error nothing
// is set aside and nothing is put back; a positive condition is left alone.
//   {
//     engine4savedError saved(engine);  // the failure that started the undo
//     undoOneStep();                    // runs; its own failure would stand
//   }                                   // the failure is held again
//
// Releases whose own failures must not hide the failure that made them run
// (a handle closed after its open failed, locks released after a lock
// failed) keep the saved error even over a newer one: engine4keep::held.
enum class engine4keep : uint8_t {
  newer,  // a newer error reported inside the scope stands
  held,   // the saved error is put back whatever the scope reported
};

class engine4savedError {
 public:
  explicit engine4savedError(engine4& engine, engine4keep wins = engine4keep::newer);
  ~engine4savedError();
  engine4savedError(const engine4savedError&) = delete;
  engine4savedError& operator=(const engine4savedError&) = delete;
  // The error set aside, or 0 when none was held.
  int code() const { return code_; }

 private:
  engine4& engine_;
  engine4keep wins_;
  int32_t code_ = 0;
  int32_t location_ = 0;
};

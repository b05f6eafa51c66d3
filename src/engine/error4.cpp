/*
 * Stores each reported error in its context, passes it to one process-wide hook, and lets a scope
 * set a held error aside and restore it.
 */
#include "engine/error4.h"

#include "engine/engine4.h"

static void engine4quietHook(engine4*, int, int, const char*, const char*, const char*) {}

static engine4errorHook gErrorHook = engine4quietHook;

int engine4reportTexts(engine4* engine, int code, int location, const char* text1,
                       const char* text2, const char* text3) {
  if (engine != nullptr) {
    engine->lastError = code;
    engine->lastErrorLocation = location;
  }
  // Called after the store, so the hook already sees the new code in the context.
  gErrorHook(engine, code, location, text1, text2, text3);
  return code;
}

int engine4report(engine4* engine, int code, int location) {
  return engine4reportTexts(engine, code, location, nullptr, nullptr, nullptr);
}

int engine4errorSet(engine4& engine, int code) {
  const int previous = engine.lastError;
  // lastErrorLocation keeps its old value.
  engine.lastError = code;
  return previous;
}


engine4errorHook engine4setErrorHook(engine4errorHook hook) {
  engine4errorHook old = gErrorHook;
  // Never null, so reporting calls it unchecked.
  gErrorHook = hook ? hook : engine4quietHook;
  return old;
}

engine4savedError::engine4savedError(engine4& engine, engine4keep wins)
    : engine_(engine), wins_(wins) {
  // code_ stays 0, which tells the destructor to restore nothing.
  if (engine.lastError >= 0) return;
  code_ = engine.lastError;
  location_ = engine.lastErrorLocation;
  engine.lastError = 0;
}

engine4savedError::~engine4savedError() {
  // With -920 saved, a newer -120 stands under newer, but a positive 70 is overwritten.
  if (code_ == 0 || (wins_ == engine4keep::newer && engine_.lastError < 0)) return;
  engine_.lastError = code_;
  engine_.lastErrorLocation = location_;
}

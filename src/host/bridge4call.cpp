// The scripting interface's Call: the four instance methods and the
// Norvalis handler, whose host values become the command layer's texts and
// whose answer text becomes the call's result.
#include <cstdint>
#include <new>
#include <string>

#include "commands/command4.h"
#include "commands/commandAnswer.h"
#include "host/xtra4.h"

namespace {

xtra4instance* instanceOf(moa4scripting* self) {
  return static_cast<xtra4instance*>(reinterpret_cast<xtra4interface*>(self)->owner->instance);
}

void callHandler(xtra4instance* instance, moa4values* values, moa4callInfo* info) {
  commandCall call;
  int32_t count = info->argCount < 0 || info->args == nullptr ? 0 : info->argCount;
  if (count > commandMaxArgs) count = commandMaxArgs;  // the call record holds 16; the rest is ignored
  bool complete = true;
  for (int32_t i = 0; i < count && complete; ++i) {
    call.args[i] = bridge4copyText(values, &info->args[i]);
    complete = call.args[i] != nullptr;
    call.argCount = static_cast<int16_t>(complete ? i + 1 : i);
  }
  if (complete) {
    bridge4installGlobals();
    bridge4installWaitHook();
    bridge4resetWaitNotice();
    bridge4setCurrentInstance(instance);
    dispatchCommand(call);
    bridge4setCurrentInstance(nullptr);
  } else {
    call.answer = std::to_string(codeAnswerMemory);  // a movie sees only mapped codes
  }
  for (int32_t i = 0; i < call.argCount; ++i) delete[] call.args[i];
  values->table->textToValue(values, call.answer.c_str(), &info->result);
}

void serve(xtra4instance* instance, moa4values* values, moa4callInfo* info) {
  switch (info->method) {
    case 0: {  // new
      moa4value fresh{};
      values->table->newValue(values, 0, &fresh);
      xtra4dropStored(instance);
      instance->stored = fresh;
      instance->storedHeld = 1;
      break;
    }
    case 1:  // forget
      xtra4dropStored(instance);
      break;
    case 2:  // getv
      if (instance->storedHeld != 0) {
        values->table->valueAddRef(values, &instance->stored);
        info->result = instance->stored;
      }
      break;
    case 3:  // setv: the new value's reference is taken before the old one is dropped
      if (info->argCount >= 2 && info->args != nullptr) {
        values->table->valueAddRef(values, &info->args[1]);
        moa4value value = info->args[1];
        xtra4dropStored(instance);
        instance->stored = value;
        instance->storedHeld = 1;
      }
      break;
    case 4:
      callHandler(instance, values, info);
      break;
    default:
      break;
  }
}

void releaseCallReference(xtra4instance* instance) {
  if (instance->callReference != nullptr) instance->callReference->table->release(instance->callReference);
  instance->callReference = nullptr;
}

}  // namespace

char* bridge4copyText(moa4values* values, const moa4value* value) {
  int32_t length = 0;
  values->table->valueTextLength(values, value, &length);
  if (length < 0) length = 0;
  if (length > INT32_MAX - 2) return nullptr;  // its buffer size would not fit the host's length type
  char* buffer = new (std::nothrow) char[static_cast<size_t>(length) + 2]();
  if (buffer == nullptr) return nullptr;
  values->table->valueToText(values, value, buffer, length + 2);
  buffer[length + 1] = '\0';
  return buffer;
}

moa4result bridge4call(moa4scripting* self, moa4callInfo* info) {
  xtra4instance* instance = instanceOf(self);
  moa4player* player = xtra4player(instance);
  moa4values* values = xtra4values(instance);
  if (player == nullptr || values == nullptr || info == nullptr) return moa4noInterface;
  moa4result result = player->table->callReference(player, &instance->callReference);
  if (result != moa4ok) {
    releaseCallReference(instance);
    return result;
  }
  serve(instance, values, info);
  releaseCallReference(instance);
  return moa4ok;
}

// Registration: the Lingo method table the host puts into its registry.
#include "host/xtra4.h"

// The handlers stand in the order of the method numbers in moa4callInfo, from new as 0 to Norvalis
// as 4, so a change of order here needs the same change there.
const char xtra4msgTable[] =
    "xtra Norvalis\n"
    "new object me\n"
    "forget object me\n"
    "getv object me --> any\n"
    "setv object me, any object\n"
    "-- NVXtra --\n"
    "*Norvalis * -- Norvalis entry call\n";

moa4result xtra4register(moa4registration*, moa4registry* registry) {
  if (registry == nullptr) return moa4noInterface;
  moa4dictionary* dictionary = nullptr;
  moa4result result = registry->table->dictionaryFor(registry, &xtra4classID, &moa4iidScripting, &dictionary);
  if (result != moa4ok) return result;
  // A lookup that reports success but yields no dictionary is answered as a failure.
  if (dictionary == nullptr) return moa4noInterface;
  return dictionary->table->put(dictionary, moa4entryText, xtra4msgTable, 0, "msgTable");
}

// The extension as a host sees it: loaded by its exports, registered,
// instantiated and called through the norvalis program's host services,
// whose counters show leaked or twice-released values and references.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "player4host.h"
#include "player4xtra.h"

namespace {

// Every test gets its own host and its own loading of the extension, so the counters start afresh.
// SetUp only loads the library: a test that uses call or norvalis must run createInstance first,
// while tests of the bare exports do without an instance.
class xtraTest : public ::testing::Test {
 protected:
  player4host host;
  player4xtra xtra;

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(player4xtraLoad(xtra, NORVALIS_XTRA_PATH, error)) << error;
  }
  // Runs after tests that have already closed the extension themselves, so player4xtraClose has to
  // bear a second call.
  void TearDown() override { player4xtraClose(xtra, host); }

  moa4allocator* allocator() { return reinterpret_cast<moa4allocator*>(&host.allocator); }

  // Registration comes before creation. A failed ASSERT here leaves only this helper, so the
  // calling test still runs on.
  void createInstance() {
    std::string error;
    ASSERT_TRUE(player4xtraRegister(xtra, host, error)) << error;
    ASSERT_TRUE(player4xtraCreate(xtra, host, error)) << error;
  }

  // The method numbers are those serve switches on: 0 new, 1 forget, 2 getv, 3 setv, 4 the
  // handler. A command that fails still gives moa4ok, its code being in the result text, so this
  // check covers the call itself and not the command's answer.
  lingoValue call(int32_t method, std::vector<lingoValue> args) {
    lingoValue result;
    EXPECT_EQ(player4xtraCall(xtra, host, method, args, result), moa4ok);
    return result;
  }
  // The handler reads its arguments from the first slot on, so no object is passed ahead of the
  // command number, unlike setv, which takes its value from the second slot.
  std::string norvalis(std::vector<lingoValue> args) { return lingo4text(call(4, std::move(args))); }
};

TEST_F(xtraTest, ClassInfoHasThreeEntriesAndAClosingZeroEntry) {
  moa4classInfo* info = nullptr;
  ASSERT_EQ(xtra.getClassInfo(allocator(), &info), moa4ok);
  // Four entries of 40 bytes, the closing zero entry included.
  EXPECT_EQ(host.lastBlockSize, 160u);
  const moa4guid* expected[] = {&moa4iidClassEntry, &moa4iidScripting, &moa4iidRegistration};
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(moa4guidEqual(info[i].iid, *expected[i])) << i;
    EXPECT_TRUE(moa4guidEqual(info[i].classID, info[0].classID)) << i;
    EXPECT_EQ(info[i].classVersion, 1u);
    EXPECT_EQ(info[i].iidVersion, 1u);
  }
  moa4classInfo zero{};
  EXPECT_EQ(std::memcmp(&info[3], &zero, sizeof zero), 0);
  // The block belongs to the caller, who gives it back through the allocator it was taken from.
  allocator()->table->free(allocator(), info);

  host.failBlocks = 1;
  EXPECT_EQ(xtra.getClassInfo(allocator(), &info), moa4noMemory);
}

TEST_F(xtraTest, ClassFormAndClassObject) {
  std::string error;
  ASSERT_TRUE(player4xtraRegister(xtra, host, error)) << error;
  uint32_t size = 0;
  moa4createFn create = nullptr;
  moa4destroyFn destroy = nullptr;
  ASSERT_EQ(xtra.getClassForm(&xtra.classID, &size, &create, &destroy), moa4ok);
  EXPECT_GE(size, 64u);
  EXPECT_NE(create, nullptr);
  EXPECT_NE(destroy, nullptr);
  moa4guid other = xtra.classID;
  // One flipped bit gives an ID that differs in a single field, so a comparison that left out
  // data1 would show here.
  other.data1 ^= 1;
  EXPECT_EQ(xtra.getClassForm(&other, &size, &create, &destroy), moa4noClass);
  void* out = nullptr;
  EXPECT_EQ(xtra.getClassObject(&xtra.classID, &moa4iidScripting, &out), moa4noClass);
}

TEST_F(xtraTest, InterfaceObjectsAndUnloading) {
  std::string error;
  ASSERT_TRUE(player4xtraRegister(xtra, host, error)) << error;
  player4object owner{};
  player4objectInit(owner, host, nullptr);
  // Starts out non-null, so the null found after the refused call shows that the call itself
  // cleared it.
  void* out = reinterpret_cast<void*>(&owner);
  moa4guid unknown = moa4iidScripting;
  unknown.data2 = 0x7777;
  EXPECT_EQ(xtra.getInterface(&owner.object, &xtra.classID, &unknown, &out), moa4noInterface);
  EXPECT_EQ(out, nullptr);
  moa4guid otherClass = xtra.classID;
  otherClass.data3 ^= 1;
  EXPECT_EQ(xtra.getInterface(&owner.object, &otherClass, &moa4iidScripting, &out), moa4noInterface);

  // The failure is used up by one request: the same call further down succeeds without a reset.
  host.failBlocks = 1;
  EXPECT_EQ(xtra.getInterface(&owner.object, &xtra.classID, &moa4iidScripting, &out), moa4noMemory);
  EXPECT_EQ(out, nullptr);
  // The failed creation must not leave itself counted as an object in use, or the library could
  // never be unloaded.
  EXPECT_EQ(xtra.canUnloadNow(), moa4ok);

  ASSERT_EQ(xtra.getInterface(&owner.object, &xtra.classID, &moa4iidScripting, &out), moa4ok);
  auto* object = static_cast<moa4unknown*>(out);
  EXPECT_EQ(host.liveBlocks, 1);
  // The owner follows the object's count: 2 now, 3 after addRef. The two releases then take it
  // from 3 to 0, so the object gives back one reference more than its own count shows.
  EXPECT_EQ(owner.refs, 2);
  EXPECT_EQ(xtra.canUnloadNow(), moa4stillInUse);
  EXPECT_EQ(object->table->addRef(object), 2u);
  EXPECT_EQ(owner.refs, 3);
  EXPECT_EQ(object->table->release(object), 1u);
  EXPECT_EQ(xtra.canUnloadNow(), moa4stillInUse);
  EXPECT_EQ(object->table->release(object), 0u);
  EXPECT_EQ(xtra.canUnloadNow(), moa4ok);
  EXPECT_EQ(owner.refs, 0);
  EXPECT_EQ(host.liveBlocks, 0);
}

TEST_F(xtraTest, RegistrationPutsTheMethodTable) {
  std::string error;
  ASSERT_TRUE(player4xtraRegister(xtra, host, error)) << error;
  // The order of the lines matters: new, forget, getv, setv and Norvalis stand in the order of
  // cases 0 to 4 in serve, so moving a line here means renumbering there.
  EXPECT_EQ(host.msgTable,
            "xtra Norvalis\nnew object me\nforget object me\ngetv object me --> any\n"
            "setv object me, any object\n-- NVXtra --\n*Norvalis * -- Norvalis entry call\n");
  EXPECT_EQ(host.msgTableType, 9u);
  EXPECT_TRUE(moa4guidEqual(host.registeredClass, xtra.classID));
  EXPECT_TRUE(moa4guidEqual(host.registeredInterface, moa4iidScripting));
  EXPECT_EQ(xtra.canUnloadNow(), moa4ok);
}

TEST_F(xtraTest, InstanceAcquiresHostInterfacesAndGivesThemBack) {
  host.refuse[0] = true;  // a refused interface does not stop creation
  createInstance();
  EXPECT_EQ(host.values.refs, 1);
  EXPECT_EQ(host.player.refs, 1);
  EXPECT_EQ(host.outstandingInterfaces(), 6);
  // Closed here rather than left to TearDown, so that the counters can be checked afterwards.
  player4xtraClose(xtra, host);
  EXPECT_EQ(host.outstandingInterfaces(), 0);
  EXPECT_EQ(host.badReleases, 0);
}

TEST_F(xtraTest, ArgumentsReachTheCommandLayerAsText) {
  createInstance();
  // Integer and string arguments are the same text to the command layer.
  EXPECT_EQ(norvalis({lingo4integer(49), lingo4integer(3)}), "3");
  EXPECT_EQ(norvalis({lingo4string("49"), lingo4string("3")}), "3");
  EXPECT_EQ(norvalis({lingo4integer(3), lingo4string("nosuch")}),
            norvalis({lingo4string("3"), lingo4string("nosuch")}));
  // A float arrives in the host's text form.
  EXPECT_EQ(norvalis({lingo4integer(49), lingo4float(2.5)}), "2.5000");
  EXPECT_EQ(norvalis({lingo4integer(42)}), "NVWIN");
  // Arguments beyond sixteen are left out, not overrun.
  std::vector<lingoValue> many(20, lingo4string("x"));
  many[0] = lingo4integer(49);
  // callHandler stops at 16 of the 20 arguments. Command 49 answers its second argument in
  // capitals, so "X" shows that the leading ones arrived intact.
  EXPECT_EQ(norvalis(many), "X");
  EXPECT_EQ(host.callReference.refs, 0);
  EXPECT_EQ(host.badReleases, 0);
  EXPECT_EQ(host.badUses, 0);
}

TEST_F(xtraTest, AnArgumentWhoseTextCannotBeHeldAnswersNoMemory) {
  createInstance();
  host.claimedTextLength = INT32_MAX;  // no buffer of that length plus 2 can be made
  EXPECT_EQ(norvalis({lingo4integer(49), lingo4string("x")}), "-900");
  // A negative length is taken as 0, which gives a buffer of 2 bytes: enough for "x" and its
  // terminator.
  host.claimedTextLength = -1;
  EXPECT_EQ(norvalis({lingo4integer(49), lingo4string("x")}), "X");
  EXPECT_EQ(host.callReference.refs, 0);
  EXPECT_EQ(host.badReleases, 0);
}

TEST_F(xtraTest, GlobalsReadAsTextWithoutLeakingValues) {
  createInstance();
  norvalis({lingo4integer(1)});  // engine started and state published
  struct {
    lingoValue value;
    const char* text;
  } cases[] = {{lingo4integer(42), "42"},         {lingo4float(0.5), "0.5"},
               {lingo4float(0.1), "0.1"},         {lingo4float(-3), "-3"},
               {lingo4float(1234567), "1234567"}, {lingo4float(0.1234567), "0.1234567"},
               {lingo4string("text"), "text"},    {lingo4list({lingo4integer(1)}), ""},
               {lingoValue{}, ""},                {lingo4symbol("abc"), ""}};
  for (const auto& c : cases) {
    host.setGlobal("gProbe", c.value);
    // Counted after the global is set, so the value the global holds is in both counts. A
    // reference readGlobalText failed to release would show as a difference, also for the list and
    // symbol, which read as empty text.
    int32_t live = host.liveValues();
    EXPECT_EQ(norvalis({lingo4integer(201), lingo4string("gProbe")}), c.text) << lingo4text(c.value);
    EXPECT_EQ(host.liveValues(), live) << lingo4text(c.value);
  }
  EXPECT_EQ(norvalis({lingo4integer(201), lingo4string("gNeverSet")}), "");
  EXPECT_EQ(norvalis({lingo4integer(202), lingo4string("gWritten"), lingo4integer(7)}), "0");
  // Read back under a name in other case: the host's lookup ignores case. The integer 7 comes back
  // as a string because writeGlobalText makes its value from text.
  lingoValue written = host.global("gwritten");
  EXPECT_EQ(written.type, lingoType::string);
  EXPECT_EQ(written.text, "7");
  EXPECT_EQ(host.badReleases, 0);
}

TEST_F(xtraTest, PublishedStateGlobalsHoldStrings) {
  createInstance();
  norvalis({lingo4integer(6)});  // close all: a command that publishes
  lingoValue current = host.global("gDBdbCurrID");
  EXPECT_EQ(current.type, lingoType::string);
  EXPECT_EQ(host.global("gDBNorvalisCore").type, lingoType::string);
  EXPECT_NE(host.global("gDBNorvalisCore").text, "");
}

TEST_F(xtraTest, StoredValueOfNewForgetGetvSetv) {
  createInstance();
  int32_t live = host.liveValues();
  // A void value that fills the first slot; the stored value belongs to the instance and not to
  // this argument.
  lingoValue me;
  call(0, {me});  // new: a fresh value is held
  EXPECT_EQ(host.liveValues(), live + 1);
  EXPECT_EQ(call(2, {me}).type, lingoType::voidValue);
  call(3, {me, lingo4integer(7)});
  EXPECT_EQ(host.liveValues(), live + 1);  // the fresh value went, 7 is held
  EXPECT_EQ(lingo4text(call(2, {me})), "7");
  call(1, {me});  // forget
  EXPECT_EQ(host.liveValues(), live);
  EXPECT_EQ(call(2, {me}).type, lingoType::voidValue);  // nothing released is handed out
  call(1, {me});                                        // a second forget drops nothing
  call(3, {me, lingo4string("kept")});
  EXPECT_EQ(host.badReleases, 0);
  EXPECT_EQ(host.badUses, 0);
  // Closed with "kept" still stored, so the count returns to its start only if destruction
  // releases it.
  player4xtraClose(xtra, host);  // the destructor drops the value still held
  EXPECT_EQ(host.liveValues(), live);
  EXPECT_EQ(host.badReleases, 0);
}

TEST_F(xtraTest, SetvWithTheValueAlreadyHeld) {
  createInstance();
  // The value passed is the one stored, and the stored reference is its
  // only one: the new reference is taken before the old one is dropped,
  // so the value survives.
  moa4value held = host.newValue(lingo4integer(5));
  // The call record is filled by hand so that both calls pass the very same host value.
  moa4callInfo info{};
  moa4value args[2] = {moa4value{}, held};
  info.method = 3;
  info.argCount = 2;
  info.args = args;
  auto* table = reinterpret_cast<const moa4scriptingTable*>(xtra.scripting->table);
  ASSERT_EQ(table->call(reinterpret_cast<moa4scripting*>(xtra.scripting), &info), moa4ok);
  host.release(held);  // now only the instance holds it
  // The count goes from 1 to 2 as setv takes its reference, then back to 1 as the old one is
  // dropped. In the other order it would reach 0 and the instance would store a dead value.
  ASSERT_EQ(table->call(reinterpret_cast<moa4scripting*>(xtra.scripting), &info), moa4ok);
  ASSERT_NE(host.resolve(held), nullptr);
  EXPECT_EQ(lingo4text(*host.resolve(held)), "5");
  // getv adds a reference for the result it hands out, so the stored one stays with the instance.
  EXPECT_EQ(lingo4text(call(2, {lingoValue{}})), "5");
  EXPECT_EQ(host.badReleases, 0);
  EXPECT_EQ(host.badUses, 0);
}

}  // namespace

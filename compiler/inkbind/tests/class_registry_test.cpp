/*
 * Checks the class registry first as an object of its own and then through the module that fills
 * the process-wide one. The test classes count themselves in g_live_objects, so each test can end
 * by asking whether every reference was given back. A factory carries a tag and hands it to the
 * Thing it makes, which tells afterwards which factory answered. Registered classes are looked up
 * by ProgID or class id, created, and then withdrawn by cookie, by Stop or by destruction.
 */
#include "com/class_registry.h"

#include <gtest/gtest.h>

#include <memory>

#include "com/com_module.h"

namespace {

// The two class ids differ only in the last digit of the first field (49 against 4A), so a lookup
// that compared only the later fields would confuse them.
constexpr Guid kClassA = {
    0xF56A8949, 0xB584, 0x43A6, {0x89, 0x7C, 0xB7, 0xB1, 0x0A, 0x1C, 0x40, 0x2C}};
constexpr Guid kClassB = {
    0xF56A894A, 0xB584, 0x43A6, {0x89, 0x7C, 0xB7, 0xB1, 0x0A, 0x1C, 0x40, 0x2C}};
constexpr Guid kIThing = {
    0x90555A4B, 0xD0EE, 0x4DDE, {0x80, 0x62, 0x2D, 0x46, 0x03, 0x45, 0xA4, 0x63}};

// Live objects of the test classes, so a leak or a double release shows.
int g_live_objects = 0;

// The reference counting and interface lookup of the test classes: the
// object answers IUnknown and `kOwnInterface`, and counts itself live.
template <typename Interface, const Guid& kOwnInterface>
class TestObject : public Interface {
 public:
  TestObject() { ++g_live_objects; }
  // Virtual because Release deletes through a TestObject pointer, while the object is really a
  // Thing or a ThingFactory.
  virtual ~TestObject() { --g_live_objects; }
  HRESULT QueryInterface(const Guid& iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == kOwnInterface) {
      *object = this;
      // The pointer handed out carries its own reference, which the caller must release.
      this->AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    if (--refs_ > 0) return refs_;
    delete this;
    return 0;
  }

 private:
  // A new object starts with one reference, owned by whoever called new.
  uint32_t refs_ = 1;
};

class Thing final : public TestObject<IUnknown, kIThing> {
 public:
  explicit Thing(int tag) : tag(tag) {}
  const int tag;
};

class ThingFactory final : public TestObject<IClassFactory, IID_IClassFactory> {
 public:
  explicit ThingFactory(int tag) : tag_(tag) {}
  HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** object) override {
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    // The new Thing holds one reference. A successful QueryInterface makes it two and Release
    // brings it back to one, now the caller's. When the interface is refused, the same Release
    // drops the count to zero and deletes the Thing, so neither outcome leaks.
    Thing* thing = new Thing(tag_);
    HRESULT hr = thing->QueryInterface(iid, object);
    thing->Release();
    return hr;
  }
  HRESULT LockServer(bool) override { return S_OK; }

 private:
  int tag_;
};

TEST(ClassRegistry, RegisterFindCreateRevoke) {
  {
    ClassRegistry registry;
    ThingFactory* factory = new ThingFactory(7);
    uint32_t cookie = 0;
    ASSERT_EQ(registry.Register(kClassA, u"Test.Thing", factory, &cookie), S_OK);
    factory->Release();  // the registration keeps it alive
    EXPECT_NE(cookie, 0u);

    Guid found{};
    EXPECT_EQ(registry.ClassIdFromProgId(u"test.THING", &found), S_OK);  // case ignored
    EXPECT_EQ(found, kClassA);
    // One name is a character too long and the next a character too short, so matching by prefix
    // in either direction would fail here.
    EXPECT_EQ(registry.ClassIdFromProgId(u"Test.Thing2", &found), CO_E_CLASSSTRING);
    EXPECT_EQ(registry.ClassIdFromProgId(u"Test.Thin", &found), CO_E_CLASSSTRING);

    void* object = reinterpret_cast<void*>(1);
    ASSERT_EQ(registry.CreateInstance(kClassA, nullptr, kIThing, &object), S_OK);
    EXPECT_EQ(static_cast<Thing*>(static_cast<IUnknown*>(object))->tag, 7);
    static_cast<IUnknown*>(object)->Release();

    // The variable still holds the address of the Thing just released, so the null check below
    // proves that the failed call overwrote it.
    EXPECT_EQ(registry.CreateInstance(kClassA, nullptr, IID_IDispatch, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(registry.CreateInstance(kClassB, nullptr, kIThing, &object), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);

    EXPECT_EQ(registry.Revoke(cookie), S_OK);
    // The test gave up its own reference after registering, so revoking drops the last one and the
    // factory dies while the registry still lives.
    EXPECT_EQ(g_live_objects, 0);
    EXPECT_EQ(registry.Revoke(cookie), CO_E_OBJNOTREG);
    EXPECT_EQ(registry.CreateInstance(kClassA, nullptr, kIThing, &object), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(registry.ClassIdFromProgId(u"Test.Thing", &found), CO_E_CLASSSTRING);
  }
  EXPECT_EQ(g_live_objects, 0);
}

TEST(ClassRegistry, RefusesSecondRegistrationsAndBadArguments) {
  // Kept on the heap so that the test can destroy the registry midway and look at the live count
  // afterwards.
  auto registry_holder = std::make_unique<ClassRegistry>();
  ClassRegistry& registry = *registry_holder;
  ThingFactory* factory = new ThingFactory(1);
  uint32_t first = 0, second = 0;
  EXPECT_EQ(registry.Register(kClassA, u"Test.A", factory, &first), S_OK);
  // The first refusal is for a repeated class id under a new ProgID, the second for a new class id
  // whose ProgID differs from Test.A only in case. Neither touches the cookie.
  EXPECT_EQ(registry.Register(kClassA, u"Test.Other", factory, &second), CO_E_OBJISREG);
  EXPECT_EQ(registry.Register(kClassB, u"TEST.a", factory, &second), CO_E_OBJISREG);
  EXPECT_EQ(second, 0u);
  EXPECT_EQ(registry.Register(kClassB, nullptr, nullptr, &second), E_POINTER);
  EXPECT_EQ(registry.Register(kClassB, nullptr, factory, nullptr), E_POINTER);
  // By class id only: no ProgID leads to it.
  EXPECT_EQ(registry.Register(kClassB, u"", factory, &second), S_OK);
  EXPECT_EQ(registry.Count(), 2u);
  Guid found{};
  EXPECT_EQ(registry.ClassIdFromProgId(u"", &found), CO_E_CLASSSTRING);
  EXPECT_EQ(registry.ClassIdFromProgId(nullptr, &found), E_POINTER);
  factory->Release();
  EXPECT_EQ(g_live_objects, 1);  // held by the registrations until the registry goes
  registry_holder.reset();
  EXPECT_EQ(g_live_objects, 0);
}

// Each maker returns a factory with one reference for the caller to give up; the live counts below
// would stay above zero if the module kept it.
IClassFactory* MakeFactoryOne() { return new ThingFactory(1); }
IClassFactory* MakeFactoryTwo() { return new ThingFactory(2); }
IClassFactory* MakeNoFactory() { return nullptr; }

TEST(ComModule, StartsAndStopsTheHostClasses) {
  // Start is given no length: the row of nulls ends the table. The ProgID may be null, and such a
  // class is reached by class id only.
  const HostClass table[] = {
      {&kClassA, nullptr, MakeFactoryOne},
      {&kClassB, u"Test.Two", MakeFactoryTwo},
      {nullptr, nullptr, nullptr},
  };
  {
    ComModule module;
    ASSERT_TRUE(module.Start(table));
    EXPECT_EQ(module.RegisteredCount(), 2u);
    Guid found{};
    ASSERT_EQ(CLSIDFromProgID(u"test.two", &found), S_OK);
    void* object = nullptr;
    ASSERT_EQ(CoCreateInstance(found, nullptr, CLSCTX_ALL, kIThing, &object), S_OK);
    EXPECT_EQ(static_cast<Thing*>(static_cast<IUnknown*>(object))->tag, 2);
    static_cast<IUnknown*>(object)->Release();
    module.Stop();
    EXPECT_EQ(ClassRegistry::Process().Count(), 0u);
    EXPECT_EQ(g_live_objects, 0);
    // A stopped module can be started again with the same table, so Stop must leave no class id
    // behind to collide.
    EXPECT_TRUE(module.Start(table));
  }  // the destructor stops it again
  EXPECT_EQ(ClassRegistry::Process().Count(), 0u);
  EXPECT_EQ(g_live_objects, 0);
}

TEST(ComModule, AFailedStartRegistersNothing) {
  // In both tables the first row is good and the second fails, once for want of a factory and once
  // for a repeated class id. Start must therefore undo a registration that had already succeeded.
  const HostClass no_memory[] = {
      {&kClassA, nullptr, MakeFactoryOne},
      {&kClassB, nullptr, MakeNoFactory},
      {nullptr, nullptr, nullptr},
  };
  const HostClass twice[] = {
      {&kClassA, nullptr, MakeFactoryOne},
      {&kClassA, nullptr, MakeFactoryTwo},
      {nullptr, nullptr, nullptr},
  };
  for (const HostClass* table : {no_memory, twice}) {
    ComModule module;
    EXPECT_FALSE(module.Start(table));
    // Checked while the module is still alive, so it is Start that cleans up and not the
    // destructor.
    EXPECT_EQ(module.RegisteredCount(), 0u);
    EXPECT_EQ(ClassRegistry::Process().Count(), 0u);
    EXPECT_EQ(g_live_objects, 0);
  }
}

TEST(ComModule, TheProgramTableStartsCleanly) {
  ComModule module;
  EXPECT_TRUE(module.Start());
  module.Stop();
  EXPECT_EQ(ClassRegistry::Process().Count(), 0u);
}

}  // namespace

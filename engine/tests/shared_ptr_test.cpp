#include "shared_ptr.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Counts live objects and deletions through a virtual destructor.
struct Base {
  virtual ~Base() = default;
};
struct Tracked : Base {
  explicit Tracked(int* deletions) : deletions(deletions) {}
  ~Tracked() override { ++*deletions; }
  int* deletions;
};

TEST(SharedPtr, CountsAndDeletesOnce) {
  int deletions = 0;
  {
    CSharedPtr<Base> a(new Tracked(&deletions));
    EXPECT_EQ(a.UseCount(), 1);
    CSharedPtr<Base> b = a;
    CSharedPtr<Base> c;
    c = b;
    EXPECT_EQ(a.UseCount(), 3);
    c = c;  // self-assignment changes nothing
    b = a;  // same block: nothing either
    EXPECT_EQ(a.UseCount(), 3);
    b.Release();
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(a.UseCount(), 2);
    EXPECT_EQ(deletions, 0);
  }
  EXPECT_EQ(deletions, 1) << "deleted through the base's virtual destructor, once";
}

TEST(SharedPtr, ResetAndEmptyHandles) {
  int deletions = 0;
  Tracked* first = new Tracked(&deletions);
  CSharedPtr<Base> a(first);
  CSharedPtr<Base> b = a;
  a.Reset(first);  // the object already held: nothing happens
  EXPECT_EQ(a.UseCount(), 2);
  a.Reset(new Tracked(&deletions));  // a leaves the old object to b
  EXPECT_EQ(deletions, 0);
  EXPECT_EQ(b.UseCount(), 1);
  b.Reset();
  EXPECT_EQ(deletions, 1);
  EXPECT_FALSE(b);
  CSharedPtr<Base> empty(nullptr);
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(empty.UseCount(), 0);
  empty.Release();  // releasing an empty handle is harmless
  a = empty;
  EXPECT_EQ(deletions, 2);
  EXPECT_EQ(a.Get(), nullptr);
}

// A job is copied and released by the wizard, the manager and its worker at
// the same time; the count must never lose a step.
TEST(SharedPtr, CopiesFromManyThreads) {
  int deletions = 0;
  CSharedPtr<Base> shared(new Tracked(&deletions));
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([shared] {
      for (int i = 0; i < 20000; ++i) {
        CSharedPtr<Base> copy = shared;
        CSharedPtr<Base> another(copy);
        another.Release();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(shared.UseCount(), 1);
  EXPECT_EQ(deletions, 0);
  shared.Release();
  EXPECT_EQ(deletions, 1);
}

}  // namespace

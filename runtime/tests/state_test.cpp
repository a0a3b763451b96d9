// The managed-state registry: one object per type, placed once, found by type.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/async_mutex.h"
#include "runtime/state.h"

namespace runtime {
namespace {

struct Database {
  std::string path;
};
struct Preference {
  int theme = 0;
};

TEST(StateRegistryTest, FindsWhatWasPlacedByTypeAndNothingElse) {
  StateRegistry registry;
  EXPECT_EQ(registry.get<Database>(), nullptr);
  auto database = std::make_shared<AsyncMutex<Database>>(Database{"data.db"});
  ASSERT_TRUE(registry.place(database));
  ASSERT_TRUE(registry.place(std::make_shared<Preference>()));
  // Compares pointers: the registry hands back the very object that was placed, not a copy.
  EXPECT_EQ(registry.get<AsyncMutex<Database>>(), database);
  EXPECT_EQ(registry.get<Database>(), nullptr);  // the guarded type is a type of its own
  EXPECT_NE(registry.get<Preference>(), nullptr);
}

TEST(StateRegistryTest, RefusesASecondObjectOfATypeAndKeepsTheFirst) {
  StateRegistry registry;
  auto first = std::make_shared<Database>(Database{"first"});
  ASSERT_TRUE(registry.place(first));
  auto again = registry.place(std::make_shared<Database>(Database{"second"}));
  ASSERT_FALSE(again);
  // The text contains the fully qualified type name, unnamed namespace included, so moving or
  // renaming Database changes the expected string.
  EXPECT_EQ(again.error(), "state for type `runtime::(anonymous namespace)::Database` is already managed");
  EXPECT_EQ(registry.get<Database>()->path, "first");
}

TEST(StateRegistryTest, RefusesAnEmptyObject) {
  StateRegistry registry;
  // The pointer is null but still typed, so the registry knows the type and refuses because there
  // is no object. The lookup below shows that the refusal leaves no entry behind.
  EXPECT_FALSE(registry.place(std::shared_ptr<Preference>()));
  EXPECT_EQ(registry.get<Preference>(), nullptr);
}

}  // namespace
}  // namespace runtime

/*
 * Checks that a Result holds either its value or a Failure with a message and an optional error
 * code. A Failure converts straight into the Result, a value that can only be moved can be moved
 * out, and failureMessage gives empty text when there is no failure. A default Result<void> is a
 * success.
 */
#include "platform/foundation/Result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ostrel::platform {
namespace {

Result<std::unique_ptr<std::string>> make(bool ok) {
  if (!ok) return Failure{"no room", std::make_error_code(std::errc::no_space_on_device)};
  return std::make_unique<std::string>("made");
}

TEST(Result, HoldsTheValueOrTheFailure) {
  auto made = make(true);
  ASSERT_TRUE(made);
  EXPECT_EQ(**made, "made");
  EXPECT_EQ(failureMessage(made), "");
  auto taken = std::move(made).value();  // a value that only moves
  EXPECT_EQ(*taken, "made");

  auto failed = make(false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.failure().message, "no room");
  EXPECT_EQ(failed.failure().code, std::errc::no_space_on_device);
  EXPECT_EQ(failureMessage(failed), "no room");

  Result<void> done;
  Result<void> refused = Failure{"refused"};
  EXPECT_TRUE(done.ok());
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(failureMessage(refused), "refused");
}

}  // namespace
}  // namespace ostrel::platform

/*
 * Checks the plugin call object in two parts: how its typed getters read the options, and how its
 * finish methods report one outcome to the finisher given at construction. Recorder collects every
 * outcome its finisher receives. makeCall fixes the callback, plugin and method names, so each
 * test varies only the options and the recorder. The finishing tests pin down three rules: the
 * first resolve, reject or unimplemented wins; racing threads still finish once; and destroying an
 * unfinished call rejects it unless leaveOpen was called.
 */
#include "bridge/OSTPluginCall.h"

#include <gtest/gtest.h>

#include <vector>

namespace ostrel {
namespace {

struct Recorder {
  std::vector<CallOutcome> outcomes;
  // The lambda captures this, so the Recorder must outlive every call built with its finisher.
  OSTPluginCall::Finisher finisher() {
    return [this](const OSTPluginCall&, const CallOutcome& o) { outcomes.push_back(o); };
  }
};

OSTPluginCall makeCall(JSObject options, Recorder* recorder = nullptr) {
  // Without a recorder the finisher is null, for tests that check only the getters.
  return OSTPluginCall("cb", "Test", "m", std::move(options), recorder ? recorder->finisher() : nullptr);
}

// One row per option value: what each typed getter reads from it.
struct GetterCase {
  const char* name;
  JSValue value;
  std::optional<std::string> asString;
  std::optional<bool> asBool;
  std::optional<int> asInt;
  std::optional<double> asDouble;
};

TEST(OSTPluginCallGetters, EachTypeReadsOnlyItsOwnValues) {
  // Each getter accepts only its own JSON type, so numeric text is not a number and 1 is not true.
  // getInt truncates toward zero, so -2.9 gives -2. It returns nothing once the value leaves the
  // 32-bit range, as 2147483648 shows, while getDouble still reads that value.
  const std::vector<GetterCase> cases = {
      {"text", "hi", "hi", std::nullopt, std::nullopt, std::nullopt},
      {"empty text", "", "", std::nullopt, std::nullopt, std::nullopt},
      {"numeric text", "42", "42", std::nullopt, std::nullopt, std::nullopt},
      {"true", true, std::nullopt, true, std::nullopt, std::nullopt},
      {"false", false, std::nullopt, false, std::nullopt, std::nullopt},
      {"integer", 7, std::nullopt, std::nullopt, 7, 7.0},
      {"negative fraction truncates toward zero", -2.9, std::nullopt, std::nullopt, -2, -2.9},
      {"positive fraction truncates toward zero", 2.9, std::nullopt, std::nullopt, 2, 2.9},
      {"beyond int range", 3e10, std::nullopt, std::nullopt, std::nullopt, 3e10},
      {"int max", 2147483647, std::nullopt, std::nullopt, 2147483647, 2147483647.0},
      {"one past int max", 2147483648LL, std::nullopt, std::nullopt, std::nullopt, 2147483648.0},
      {"number one is not a boolean", 1, std::nullopt, std::nullopt, 1, 1.0},
      {"null", nullptr, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"object", JSObject{{"a", 1}}, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"array", JSValue::array({1, 2}), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto call = makeCall(JSObject{{"k", c.value}});
    EXPECT_EQ(call.getString("k"), c.asString);
    EXPECT_EQ(call.getBool("k"), c.asBool);
    EXPECT_EQ(call.getInt("k"), c.asInt);
    EXPECT_EQ(call.getDouble("k"), c.asDouble);
    // getFloat follows getDouble, narrowed to float, and is absent in exactly the same cases.
    if (c.asDouble)
      EXPECT_FLOAT_EQ(*call.getFloat("k"), static_cast<float>(*c.asDouble));
    else
      EXPECT_FALSE(call.getFloat("k"));
    // The default forms fall back exactly when the plain form is absent.
    EXPECT_EQ(call.getString("k", "dflt"), c.asString.value_or("dflt"));
    EXPECT_EQ(call.getBool("k", true), c.asBool.value_or(true));
    EXPECT_EQ(call.getDouble("k", -1.5), c.asDouble.value_or(-1.5));
  }
}

TEST(OSTPluginCallGetters, MissingKeysAndNonObjectOptions) {
  auto call = makeCall(JSObject::object());
  EXPECT_FALSE(call.getString("nope"));
  EXPECT_EQ(call.getInt("nope", 5), 5);
  // Options that are not an object are replaced by an empty object, so every getter on such a call
  // finds nothing.
  auto notAnObject = makeCall(JSValue::array({1}));
  EXPECT_TRUE(notAnObject.options().is_object());
  EXPECT_TRUE(notAnObject.options().empty());
}

TEST(OSTPluginCallGetters, ArraysAreTypedByEveryElement) {
  auto call = makeCall(JSObject{{"strings", {"a", "b"}},
                                {"mixed", {"a", 1}},
                                {"empty", JSValue::array()},
                                {"objects", {JSObject{{"x", 1}}}},
                                {"notArray", "a"}});
  // With a type given, every element must have that type. An empty array passes any type check,
  // and without a type any array passes.
  EXPECT_TRUE(call.getArray("strings", JSType::string));
  EXPECT_FALSE(call.getArray("mixed", JSType::string));
  EXPECT_TRUE(call.getArray("mixed"));
  EXPECT_TRUE(call.getArray("empty", JSType::number));
  EXPECT_TRUE(call.getArray("objects", JSType::object));
  EXPECT_FALSE(call.getArray("objects", JSType::array));
  EXPECT_FALSE(call.getArray("notArray"));
  // getObject does not accept an array as an object.
  EXPECT_TRUE(call.getObject("objects") == std::nullopt);
}

TEST(OSTPluginCallFinishing, OnlyTheFirstFinishCounts) {
  Recorder r;
  auto call = makeCall(JSObject::object(), &r);
  EXPECT_FALSE(call.isFinished());
  // Only this resolve reaches the recorder; the reject, unimplemented and resolve after it are
  // ignored.
  call.resolve(JSObject{{"n", 1}});
  call.reject("late");
  call.unimplemented();
  call.resolve();
  ASSERT_EQ(r.outcomes.size(), 1u);
  EXPECT_TRUE(r.outcomes[0].success);
  EXPECT_EQ(r.outcomes[0].data, (JSObject{{"n", 1}}));
  EXPECT_TRUE(call.isFinished());
}

TEST(OSTPluginCallFinishing, FinishingFromManyThreadsStillFinishesOnce) {
  std::atomic<int> finishes{0};
  OSTPluginCall call("cb", "Test", "m", JSObject::object(),
                     [&](const OSTPluginCall&, const CallOutcome&) { finishes++; });
  std::vector<std::thread> threads;
  // Odd-numbered threads resolve and even ones reject, so both finish paths race for the single
  // outcome.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&call, i] { i % 2 ? call.resolve() : call.reject("x"); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(finishes.load(), 1);
}

TEST(OSTPluginCallFinishing, OutcomeShapes) {
  Recorder r;
  makeCall(JSObject::object(), &r).resolve();
  makeCall(JSObject::object(), &r).resolve(JSObject::object());
  makeCall(JSObject::object(), &r).reject("Bad thing", "E_BAD", platform::NSError{"d", 3, "underlying"});
  makeCall(JSObject::object(), &r).unimplemented();
  makeCall(JSObject::object(), &r).unimplemented("Not on this device");
  ASSERT_EQ(r.outcomes.size(), 5u);
  // resolve() with no argument leaves data absent. Resolving with an empty object instead gives
  // present but empty data, as the next check shows.
  EXPECT_FALSE(r.outcomes[0].data);  // resolved without data
  ASSERT_TRUE(r.outcomes[1].data);   // resolved with {}
  EXPECT_TRUE(r.outcomes[1].data->empty());
  EXPECT_FALSE(r.outcomes[2].success);
  EXPECT_EQ(r.outcomes[2].message, "Bad thing");
  EXPECT_EQ(r.outcomes[2].code, "E_BAD");
  EXPECT_EQ(r.outcomes[2].error->localizedDescription, "underlying");
  // unimplemented sets the code UNIMPLEMENTED and, when given no text, the message 'not
  // implemented'.
  EXPECT_EQ(r.outcomes[3].code, "UNIMPLEMENTED");
  EXPECT_EQ(r.outcomes[3].message, "not implemented");
  EXPECT_EQ(r.outcomes[4].message, "Not on this device");
}

TEST(OSTPluginCallFinishing, ACallReleasedWithoutAnAnswerIsRejectedUnlessLeftOpenOnPurpose) {
  Recorder recorder;
  {
    auto answered = makeCall(JSObject::object(), &recorder);
    answered.resolve();
  }
  ASSERT_EQ(recorder.outcomes.size(), 1u);
  {
    auto listener = makeCall(JSObject::object(), &recorder);
    listener.leaveOpen();
  }
  EXPECT_EQ(recorder.outcomes.size(), 1u);
  { auto dropped = makeCall(JSObject::object(), &recorder); }
  ASSERT_EQ(recorder.outcomes.size(), 2u);
  EXPECT_FALSE(recorder.outcomes[1].success);
  EXPECT_EQ(recorder.outcomes[1].message, "\"Test.m()\" ended without an answer");
  EXPECT_FALSE(recorder.outcomes[1].code);
}

}  // namespace
}  // namespace ostrel

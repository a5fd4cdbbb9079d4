/*
 * Drives the camera plugin end to end through a simulated app. Each test sends bridge calls, plays
 * user actions such as taps, captures, picker choices and dismissals through app.device, and then
 * reads the resolved or rejected result, the log lines and the presented screens. The cases cover
 * the missing Info.plist keys, the prompt, camera and picker flows, every cancellation path,
 * denials, saving to the album, temporary file naming, and one request replacing another. They
 * also cover the permission calls and the limited-library calls, including the settings those
 * calls inherit from the last request.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "platform/image/ImageMetadata.h"
#include "platform/ui/UIImage.h"
#include "tests/support/SimApp.h"
#include "tests/support/TestBundle.h"

namespace ostrel::test {
namespace {

// A small JPEG stored with orientation 3 that carries Exif and GPS groups, so a corrected result
// should report orientation 1 and keep its GPS data.
std::string photo() { return std::string(OSTREL_SOURCE_DIR) + "/tests/fixtures/photo-small-o3.jpg"; }

// The message of a rejected call, or "resolved".
std::string outcome(const std::optional<Json>& result) {
  // A call with no result yet reads as "open". This lets a test assert that a request is still
  // pending.
  if (!result) return "open";
  if ((*result)["success"] == true) return "resolved";
  return (*result)["error"]["message"];
}

Json presented(SimApp& app) { return app.inspect("ui")["presented"]; }

// Text of every log event on the ostlog channel, in the order logged, so back() is the latest
// line.
std::vector<std::string> ostlog(SimApp& app) {
  std::vector<std::string> out;
  for (const auto& l : app.ofType("log"))
    if (l["channel"] == "ostlog") out.push_back(l["text"]);
  return out;
}

TEST(CameraFlow, MissingUsageKeysRejectInOrderBeforeAnythingIsShown) {
  struct Case {
    std::vector<std::string> removed;
    std::string firstMissing;
  };
  // The keys are checked in the order add-usage, library-usage, camera-usage. With all three
  // removed, only the first one is reported.
  const std::vector<Case> cases = {
      {{"NSPhotoLibraryAddUsageDescription"}, "NSPhotoLibraryAddUsageDescription"},
      {{"NSCameraUsageDescription"}, "NSCameraUsageDescription"},
      {{"NSCameraUsageDescription", "NSPhotoLibraryUsageDescription", "NSPhotoLibraryAddUsageDescription"},
       "NSPhotoLibraryAddUsageDescription"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.firstMissing);
    TestBundle bundle(Json{{"appId", "dev.ostrel.demo"}}, [&](std::string& plist) {
      for (const auto& key : c.removed)
        plist = std::regex_replace(plist, std::regex("<key>" + key + "</key>"), "<key>X" + key + "</key>");
    });
    SimApp app(bundle.config());
    auto r = app.call("Camera", "getPhoto", {{"source", "CAMERA"}});
    std::string message = "You are missing " + c.firstMissing +
                          " in your Info.plist file. Camera will not function without it. Learn more: ";
    // rfind(message, 0) == 0 is a starts-with test, because the documentation link follows the
    // fixed text.
    EXPECT_EQ(outcome(r).rfind(message, 0), 0u) << outcome(r);
    EXPECT_EQ((*r)["error"].size(), 1u);  // the message alone
    auto log = ostlog(app);
    // The same message is also logged with the plugin's prefix.
    EXPECT_EQ(log.back().rfind("⚡️  Camera - " + message, 0), 0u) << log.back();
    EXPECT_TRUE(presented(app).empty());
  }
}

// Only the picture label is overridden, so the other three prompt texts keep their defaults.
// Tapping that label opens the camera with the front device and editing on, as the options asked.
TEST(CameraFlow, PromptThenCameraCapture) {
  SimApp app;
  auto id = "p";
  app.send({{"op", "call"},
            {"callbackId", id},
            {"pluginId", "Camera"},
            {"methodName", "getPhoto"},
            {"options", {{"promptLabelPicture", "Shoot"}, {"direction", "FRONT"}, {"allowEditing", true}}}});
  auto sheet = presented(app);
  ASSERT_EQ(sheet.size(), 1u);
  EXPECT_EQ(sheet[0]["kind"], "alert");
  EXPECT_EQ(sheet[0]["texts"], (Json{"Photo", "From Photos", "Shoot", "Cancel"}));
  // Alert actions are chosen by title, so the overridden label "Shoot" is the one tapped.
  app.device("tapAlertAction", {{"title", "Shoot"}});
  auto camera = presented(app);
  ASSERT_EQ(camera.size(), 1u);
  EXPECT_EQ(camera[0]["kind"], "camera");
  EXPECT_EQ(camera[0]["cameraDevice"], "front");
  EXPECT_EQ(camera[0]["allowsEditing"], true);
  app.device("cameraCapture", {{"image", photo()}});
  auto r = app.resultFor(id);
  ASSERT_EQ(outcome(r), "resolved");
  const auto& data = (*r)["data"];
  EXPECT_EQ(data["format"], "jpeg");
  EXPECT_EQ(data["saved"], false);
  // The fixture's stored orientation of 3 is corrected, so 1 is reported.
  EXPECT_EQ(data["exif"]["Orientation"], 1);
  EXPECT_EQ(data["exif"]["GPS"]["LatitudeRef"], "N");
  EXPECT_TRUE(presented(app).empty());
}

// Each way of leaving without a photo rejects with the same message. That includes an empty picker
// result and tapping away from a popover, for both the picker and the camera.
TEST(CameraFlow, EveryCancellationRejects) {
  struct Case {
    const char* name;
    Json options;
    std::vector<std::pair<std::string, Json>> steps;
  };
  const std::vector<Case> cases = {
      {"prompt cancel", Json::object(), {{"tapAlertAction", {{"title", "Cancel"}}}}},
      {"camera cancel", {{"source", "CAMERA"}}, {{"cameraCancel", Json::object()}}},
      {"empty picker", {{"source", "PHOTOS"}}, {{"pickerFinish", {{"items", Json::array()}}}}},
      {"popover tapped away",
       {{"source", "PHOTOS"}, {"presentationStyle", "popover"}},
       {{"dismissPresented", {{"how", "popoverTap"}}}}},
      {"camera popover tapped away",
       {{"source", "CAMERA"}, {"presentationStyle", "popover"}},
       {{"dismissPresented", {{"how", "popoverTap"}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimApp app;
    app.send({{"op", "call"},
              {"callbackId", "c"},
              {"pluginId", "Camera"},
              {"methodName", "getPhoto"},
              {"options", c.options}});
    for (const auto& [action, fields] : c.steps) app.device(action, fields);
    EXPECT_EQ(outcome(app.resultFor("c")), "User cancelled photos app");
    // Guards against a dismissal and a cancel callback both finishing the call.
    EXPECT_EQ(app.ofType("result").size(), 1u);  // finished exactly once
    EXPECT_TRUE(presented(app).empty());
  }
}

// With no camera, or in the simulator, the call gives the simulator message and logs one line.
// Denied or restricted statuses, and a refusal at the system prompt, give the denial message for
// whichever source was asked for.
TEST(CameraFlow, DenialsAndTheSimulator) {
  struct Case {
    const char* name;
    Json options;
    Json setup;  // setAuthorization / setPromptAnswers / setDevice fields
    const char* action;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"simulator",
       {{"source", "CAMERA"}},
       {{"simulator", true}},
       "setDevice",
       "Camera not available while running in Simulator"},
      {"no camera",
       {{"source", "CAMERA"}},
       {{"cameraAvailable", false}},
       "setDevice",
       "Camera not available while running in Simulator"},
      {"camera denied",
       {{"source", "CAMERA"}},
       {{"camera", "denied"}},
       "setAuthorization",
       "User denied access to camera"},
      {"camera restricted",
       {{"source", "CAMERA"}},
       {{"camera", "restricted"}},
       "setAuthorization",
       "User denied access to camera"},
      {"camera refused when asked",
       {{"source", "CAMERA"}},
       {{"camera", "deny"}},
       "setPromptAnswers",
       "User denied access to camera"},
      {"photos denied",
       {{"source", "PHOTOS"}},
       {{"photos", "denied"}},
       "setAuthorization",
       "User denied access to photos"},
      {"photos refused when asked",
       {{"source", "PHOTOS"}},
       {{"photos", "denied"}},
       "setPromptAnswers",
       "User denied access to photos"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimApp app;
    app.device(c.action, c.setup);
    app.take();
    auto r = app.call("Camera", "getPhoto", c.options);
    EXPECT_EQ(outcome(r), c.expected);
    auto log = ostlog(app);
    // Only the two camera-unavailable cases write this log line.
    bool logged = std::find(log.begin(), log.end(), "⚡️  Camera - Camera not available in simulator") != log.end();
    EXPECT_EQ(logged, c.expected.find("Simulator") != std::string::npos);
  }
}

// A picked photo comes from a one-item image picker. Because it already lives in the library,
// saveToGallery does not save it again, and its exif comes from the asset's own metadata.
TEST(CameraFlow, PickedPhotoIsGalleryOnlyAndLimitedToOne) {
  SimApp app;
  app.device("addAssets", {{"assets", {{{"id", "a1"}, {"path", photo()}}}}});
  app.send({{"op", "call"},
            {"callbackId", "g"},
            {"pluginId", "Camera"},
            {"methodName", "getPhoto"},
            {"options", {{"source", "PHOTOS"}, {"saveToGallery", true}, {"resultType", "dataUrl"}}}});
  auto picker = presented(app);
  ASSERT_EQ(picker.size(), 1u);
  EXPECT_EQ(picker[0]["kind"], "photoPicker");
  EXPECT_EQ(picker[0]["selectionLimit"], 1);
  EXPECT_EQ(picker[0]["filter"], "images");
  // More items than the limit raise an error event without finishing the call, so the next
  // pickerFinish can still resolve it.
  app.device("pickerFinish", {{"items", {"a1", "a1"}}});
  EXPECT_EQ(app.ofType("error").size(), 1u);  // two items in a one-item picker
  app.device("pickerFinish", {{"items", {"a1"}}});
  auto r = app.resultFor("g");
  ASSERT_EQ(outcome(r), "resolved");
  EXPECT_EQ((*r)["data"]["saved"], false);  // never saved again
  EXPECT_EQ(app.inspect("photos")["saved"], 0);
  EXPECT_EQ((*r)["data"]["dataUrl"].get<std::string>().rfind("data:image/jpeg;base64,", 0), 0u);
  // Its metadata comes from the library asset.
  EXPECT_EQ((*r)["data"]["exif"]["GPS"]["LatitudeRef"], "N");
}

// Saving is attempted only for a camera photo with metadata. A failed save still resolves, with
// saved set to false.
TEST(CameraFlow, CameraPhotoSavedToTheAlbum) {
  struct Case {
    const char* name;
    bool metadata;
    bool fails;
    bool saved;
  };
  // A capture without metadata counts as a library photo, and is not saved.
  const std::vector<Case> cases = {
      {"save works", true, false, true}, {"save fails", true, true, false}, {"no metadata", false, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimApp app;
    app.device("setDevice", {{"saveToAlbumFails", c.fails}});
    app.send({{"op", "call"},
              {"callbackId", "s"},
              {"pluginId", "Camera"},
              {"methodName", "getPhoto"},
              {"options", {{"source", "CAMERA"}, {"saveToGallery", true}}}});
    app.device("cameraCapture", {{"image", photo()}, {"metadata", c.metadata}});
    auto r = app.resultFor("s");
    ASSERT_EQ(outcome(r), "resolved");
    EXPECT_EQ((*r)["data"]["saved"], c.saved);
    EXPECT_EQ(app.inspect("photos")["saved"], c.saved ? 1 : 0);
    EXPECT_EQ((*r)["data"]["exif"].empty(), !c.metadata);
  }
}

// pickImages writes one numbered file per item, in picker order, each resized to the requested
// width. One item that fails to load rejects the whole call.
TEST(CameraFlow, PickImagesWithALimitAndABrokenItem) {
  SimApp app;
  app.device("addAssets", {{"assets", {{{"id", "a1"}, {"path", photo()}}, {{"id", "a2"}, {"path", photo()}}}}});
  app.send({{"op", "call"},
            {"callbackId", "m"},
            {"pluginId", "Camera"},
            {"methodName", "pickImages"},
            {"options", {{"limit", 2}, {"resultType", "base64"}, {"width", 100}}}});
  EXPECT_EQ(presented(app)[0]["selectionLimit"], 2);
  app.device("pickerFinish", {{"items", {"a2", "a1"}}});
  auto r = app.resultFor("m");
  ASSERT_EQ(outcome(r), "resolved");
  const auto& photos = (*r)["data"]["photos"];
  ASSERT_EQ(photos.size(), 2u);
  for (const auto& p : photos) {
    EXPECT_FALSE(p.contains("saved"));
    EXPECT_TRUE(p.contains("webPath"));
  }
  // The file names follow the picker's item order: a2 is written first as photo-1 and a1 second as
  // photo-2.
  EXPECT_NE(photos[0]["path"].get<std::string>().find("photo-1.jpg"), std::string::npos);
  EXPECT_NE(photos[1]["path"].get<std::string>().find("photo-2.jpg"), std::string::npos);
  // The files are no wider than asked.
  auto path = photos[0]["path"].get<std::string>().substr(std::string("file://").size());
  std::ifstream in(path, std::ios::binary);
  platform::Bytes bytes((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(platform::readImageHeader(bytes.data(), bytes.size())->width, 100);

  app.send({{"op", "call"}, {"callbackId", "b"}, {"pluginId", "Camera"}, {"methodName", "pickImages"}});
  // With no limit option, the picker is shown with selection limit 0.
  EXPECT_EQ(presented(app)[0]["selectionLimit"], 0);
  app.device("pickerFinish", {{"items", {"a1", {{"broken", true}}}}});
  EXPECT_EQ(outcome(app.resultFor("b")), "Error loading image");
  // Still two files: the good item of the failed call is not written either.
  EXPECT_EQ(app.inspect("files").size(), 2u);  // nothing written for the failed call
}

// A new request rejects the open one with a fixed message. The camera screen already shown stays
// up and answers the new request with that request's settings. A request that has already finished
// is left untouched.
TEST(CameraFlow, ANewerRequestEndsTheOpenOne) {
  SimApp app;
  auto start = [&](const std::string& id, const std::string& method, Json options) {
    app.send(
        {{"op", "call"}, {"callbackId", id}, {"pluginId", "Camera"}, {"methodName", method}, {"options", options}});
  };
  start("first", "getPhoto", {{"source", "CAMERA"}});
  ASSERT_EQ(presented(app)[0]["kind"], "camera");
  // The second cannot show its screen over the first's, and the first's
  // screen now answers the second.
  start("second", "getPhoto", {{"source", "CAMERA"}, {"width", 64}});
  // The first request is rejected with the replacement message as soon as the second one arrives.
  EXPECT_EQ(outcome(app.resultFor("first")), "Another photo request replaced this one before it finished");
  EXPECT_EQ(outcome(app.resultFor("second")), "open");
  app.device("cameraCapture", {{"image", photo()}});
  EXPECT_EQ(outcome(app.resultFor("second")), "resolved");
  // A finished request is not ended again by the next one.
  start("third", "pickImages", Json::object());
  app.device("pickerFinish", {{"items", Json::array()}});
  EXPECT_EQ(outcome(app.resultFor("second")), "resolved");
  EXPECT_EQ(outcome(app.resultFor("third")), "User cancelled photos app");
  EXPECT_EQ(app.ofType("result").size(), 3u);
}

// checkPermissions reports both states without asking. requestPermissions asks only for the named
// kinds and reports the camera as "prompt" while it is unasked. When no name is recognised, both
// kinds are asked, and the camera then takes its prompt answer of "grant".
TEST(CameraFlow, Permissions) {
  SimApp app;
  app.device("setAuthorization", {{"photos", "limited"}});
  EXPECT_EQ((*app.call("Camera", "checkPermissions"))["data"], (Json{{"camera", "prompt"}, {"photos", "limited"}}));
  // Only the photo library is asked; both states come back.
  app.device("setAuthorization", {{"photos", "notDetermined"}});
  app.device("setPromptAnswers", {{"photos", "denied"}, {"camera", "grant"}});
  EXPECT_EQ((*app.call("Camera", "requestPermissions", {{"permissions", {"photos"}}}))["data"],
            (Json{{"camera", "prompt"}, {"photos", "denied"}}));
  // Names of no permission mean both.
  EXPECT_EQ((*app.call("Camera", "requestPermissions", {{"permissions", {"microphone"}}}))["data"],
            (Json{{"camera", "granted"}, {"photos", "denied"}}));
}

// getLimitedLibraryPhotos returns nothing under full access. Under limited access it returns the
// limited assets, encoded with the last request's settings even though that request was cancelled.
// pickLimitedLibraryPhotos resolves only after the selection screen closes, with the newly
// selected assets.
TEST(CameraFlow, LimitedLibrary) {
  SimApp app;
  app.device("addAssets", {{"assets",
                            {{{"id", "a1"}, {"path", photo()}, {"limited", true}},
                             {{"id", "a2"}, {"path", photo()}, {"limited", true}},
                             {{"id", "a3"}, {"path", photo()}}}}});
  // Full access: nothing, without showing anything.
  app.device("setAuthorization", {{"photos", "authorized"}});
  // Under full access, a3 and the limited assets are all reachable, yet the list is empty and no
  // screen is shown.
  EXPECT_EQ((*app.call("Camera", "getLimitedLibraryPhotos"))["data"], (Json{{"photos", Json::array()}}));

  app.device("setAuthorization", {{"photos", "limited"}});
  // The last request's settings apply: width 200.
  app.send({{"op", "call"},
            {"callbackId", "first"},
            {"pluginId", "Camera"},
            {"methodName", "getPhoto"},
            {"options", {{"source", "PHOTOS"}, {"width", 200}}}});
  app.device("pickerFinish", {{"items", Json::array()}});
  auto r = app.call("Camera", "getLimitedLibraryPhotos");
  ASSERT_EQ(outcome(r), "resolved");
  const auto& photos = (*r)["data"]["photos"];
  ASSERT_EQ(photos.size(), 2u);
  for (const auto& p : photos) {
    auto path = p["path"].get<std::string>().substr(std::string("file://").size());
    std::ifstream in(path, std::ios::binary);
    platform::Bytes bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(platform::readImageHeader(bytes.data(), bytes.size())->width, 200);
    EXPECT_EQ(p["exif"]["Orientation"], 1);
  }

  // Changing the selection: resolves only once the screen closes.
  app.send(
      {{"op", "call"}, {"callbackId", "pick"}, {"pluginId", "Camera"}, {"methodName", "pickLimitedLibraryPhotos"}});
  EXPECT_FALSE(app.resultFor("pick"));
  EXPECT_EQ(presented(app)[0]["kind"], "limitedPicker");
  app.device("limitedPickerFinish", {{"selected", {"a3"}}});
  auto picked = app.resultFor("pick");
  ASSERT_EQ(outcome(picked), "resolved");
  ASSERT_EQ((*picked)["data"]["photos"].size(), 1u);
  // This is photo-3 because the counter continues after the photo-1 and photo-2 written by the
  // previous call.
  EXPECT_NE((*picked)["data"]["photos"][0]["path"].get<std::string>().find("photo-3.jpg"), std::string::npos);
}

// Two photos are worked on at a time; the others wait their turn (without
// holding a thread) and every one comes back.
TEST(CameraFlow, EveryLimitedPhotoComesBackWhenMoreWaitThanAreWorkedOn) {
  // Seven assets go through the two-at-a-time worker. Seven distinct paths in the result show that
  // no photo was dropped or written twice.
  SimApp app;
  Json assets = Json::array();
  for (int i = 1; i <= 7; ++i)
    assets.push_back({{"id", "p" + std::to_string(i)}, {"path", photo()}, {"limited", true}});
  app.device("addAssets", {{"assets", assets}});
  app.device("setAuthorization", {{"photos", "limited"}});
  auto r = app.call("Camera", "getLimitedLibraryPhotos");
  ASSERT_EQ(outcome(r), "resolved");
  std::set<std::string> paths;
  for (const auto& p : (*r)["data"]["photos"]) paths.insert(p["path"].get<std::string>());
  EXPECT_EQ(paths.size(), 7u);
}

}  // namespace
}  // namespace ostrel::test

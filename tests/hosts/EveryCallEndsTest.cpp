// Every way a screen can end, and every screen the platform refuses to show,
// answers the call that waits on it exactly once: driven through the scripted
// device as an app's own tests would drive it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "tests/support/SimApp.h"

namespace ostrel::test {
namespace {

// Builds the fixture's path from the source directory, so it does not depend on the directory the
// test runs from.
std::string photo() { return std::string(OSTREL_SOURCE_DIR) + "/tests/fixtures/photo-small-o3.jpg"; }

// A PNG whose header is whole but whose pixels are cut off, as a camera may
// hand over a photo it failed to finish.
std::string truncatedPNG() {
  // The process id in the name keeps test processes that run at once from writing to the same
  // temporary file.
  auto path = std::filesystem::temp_directory_path() / ("ostrel-truncated-" + std::to_string(::getpid()) + ".png");
  std::ifstream in(std::string(OSTREL_SOURCE_DIR) + "/examples/demo/Assets.xcassets/Splash.imageset/splash.png",
                   std::ios::binary);
  // Reads the whole splash image as raw bytes in binary mode, so nothing is translated on the way
  // in.
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // Keeps only the first 60 bytes; the temporary stream is closed at the end of this statement, so
  // the file is complete before its path is handed out.
  std::ofstream(path, std::ios::binary) << bytes.substr(0, 60);
  return path.string();
}

// Builds one "call" line as the page would send it; the options default to an empty object, so a
// method given no options still receives an object.
Json call(const std::string& id, const std::string& plugin, const std::string& method, Json options = Json::object()) {
  return Json{{"op", "call"}, {"callbackId", id}, {"pluginId", plugin}, {"methodName", method}, {"options", options}};
}
// Builds a "device" line, with the action's own fields at the top level beside op and action;
// since these two keys are set last, a field of the same name in fields is replaced.
Json device(const std::string& action, Json fields = Json::object()) {
  fields["op"] = "device";
  fields["action"] = action;
  return fields;
}

// "resolved", or the rejection's message.
std::string outcome(const Json& result) {
  // A result counts as resolved only when success is exactly true; anything else is read as a
  // rejection and must carry a string message.
  return result["success"] == true ? "resolved" : result["error"]["message"].get<std::string>();
}

// Table-driven: each case names a device type, the lines to send in order, the single outcome
// expected for each callback id, and the device lines the app must refuse.
TEST(EveryCallEnds, ScreensEndTheWayThePlatformEndsThem) {
  struct Case {
    const char* name;
    std::string device;
    std::vector<Json> lines;
    // Every call the case sends has to appear here, because the number of distinct ids answered is
    // compared with this map's size.
    std::map<std::string, std::string> outcomes;  // every call of the case, by callback id
    std::vector<std::string> errors;              // device lines refused, in order
  };
  // The common ending of each refusal caused by the share sheet being on screen.
  const std::string shareInTheWay = " while the share sheet is on screen";
  const std::vector<Case> cases = {
      {"limited-library screen swiped away",
       "phone",
       {device("addAssets", {{"assets", {{{"id", "a1"}, {"path", photo()}, {"limited", true}}}}}),
        device("setAuthorization", {{"photos", "limited"}}), call("p", "Camera", "pickLimitedLibraryPhotos"),
        device("dismissPresented", {{"how", "swipe"}})},
       {{"p", "resolved"}},
       {}},
      {"source prompt on a pad, tapped outside",
       "pad",
       {call("c", "Camera", "getPhoto"), device("dismissPresented", {{"how", "popoverTap"}})},
       {{"c", "User cancelled photos app"}},
       {}},
      {"source prompt on a phone cannot be swiped",
       "phone",
       {call("c", "Camera", "getPhoto"), device("dismissPresented", {{"how", "swipe"}}),
        device("tapAlertAction", {{"title", "Cancel"}})},
       {{"c", "User cancelled photos app"}},
       {"device: dismissPresented: an action sheet cannot be swiped away; tap an action or outside it"}},
      {"share sheet swiped away",
       "phone",
       {call("s", "Share", "share", {{"text", "hi"}}), device("dismissPresented", {{"how", "swipe"}})},
       {{"s", "Share canceled"}},
       {}},
      {"share sheet on a pad, tapped outside",
       "pad",
       {call("s", "Share", "share", {{"text", "hi"}}), device("dismissPresented", {{"how", "popoverTap"}})},
       {{"s", "Share canceled"}},
       {}},
      {"screens refused while the share sheet is up, which still finishes",
       "phone",
       {device("setAuthorization", {{"photos", "authorized"}}), call("s", "Share", "share", {{"text", "hi"}}),
        call("b", "Browser", "open", {{"url", "https://example.com"}}), call("prompt", "Camera", "getPhoto"),
        call("photos", "Camera", "getPhoto", {{"source", "PHOTOS"}}), call("many", "Camera", "pickImages"),
        call("s2", "Share", "share", {{"text", "again"}}),
        device("shareFinish", {{"activityType", "mail"}, {"completed", true}}),
        // The refused browser was forgotten: it opens now.
        call("b2", "Browser", "open", {{"url", "https://example.com"}})},
       {{"s", "resolved"},
        {"b", "Unable to show the in-app browser" + shareInTheWay},
        {"prompt", "Unable to show the action sheet" + shareInTheWay},
        {"photos", "Unable to show the photo picker" + shareInTheWay},
        {"many", "Unable to show the photo picker" + shareInTheWay},
        {"s2", "Can't share while sharing is in progress"},
        {"b2", "resolved"}},
       {}},
      {"limited-library screen refused under the browser",
       "phone",
       {device("setAuthorization", {{"photos", "limited"}}),
        call("b", "Browser", "open", {{"url", "https://a.example"}}), call("p", "Camera", "pickLimitedLibraryPhotos")},
       {{"b", "resolved"}, {"p", "Unable to show the limited-library screen while the in-app browser is on screen"}},
       {}},
      {"a full-screen browser cannot be swiped away",
       "phone",
       {call("b", "Browser", "open", {{"url", "https://a.example"}}), device("dismissPresented", {{"how", "swipe"}}),
        call("c", "Browser", "close"), call("b2", "Browser", "open", {{"url", "https://b.example"}})},
       {{"b", "resolved"}, {"c", "resolved"}, {"b2", "resolved"}},
       {"device: dismissPresented: a full-screen presentation cannot be swiped away; the in-app browser has to close "
        "itself"}},
      {"text without a scheme is a URL, just not one a browser shows",
       "phone",
       {call("www", "Browser", "open", {{"url", "www.example.com"}}),
        call("rel", "Browser", "open", {{"url", "notes/a.txt"}}), call("bad", "Browser", "open", {{"url", "a b"}})},
       {{"www", "Unable to display URL"},
        {"rel", "Unable to display URL"},
        {"bad", "Must provide a valid URL to open"}},
       {}},
      {"a photo that does not decode is a failure, never a blank picture",
       "phone",
       {device("setAuthorization", {{"camera", "authorized"}}),
        call("upright", "Camera", "getPhoto", {{"source", "CAMERA"}}),
        device("cameraCapture", {{"image", truncatedPNG()}}),
        call("sized", "Camera", "getPhoto", {{"source", "CAMERA"}, {"width", 20}}),
        device("cameraCapture", {{"image", truncatedPNG()}})},
       {{"upright", "Unable to convert image to jpeg"}, {"sized", "Unable to convert image to jpeg"}},
       {}},
  };
  // Each case gets a fresh app built for its device type, so no presented screen or authorization
  // carries over into the next case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimApp::Config config;
    config.device = c.device;
    SimApp app(config);
    // Order matters: authorization is set before the call that needs it, and a dismissal has to
    // follow the call that presented the screen.
    for (const auto& line : c.lines) app.send(line);
    std::map<std::string, std::vector<Json>> results;
    // Results are grouped by callback id, so an id answered twice shows up as a list of two rather
    // than being overwritten.
    for (const auto& r : app.ofType("result")) results[r["callbackId"]].push_back(r);
    // This catches an answer for an id the case does not list, which the loop below would never
    // look at.
    EXPECT_EQ(results.size(), c.outcomes.size());
    for (const auto& [id, expected] : c.outcomes) {
      SCOPED_TRACE(id);
      // A failure here stops the whole test, not only this id, because ASSERT returns from the
      // test body; later cases then do not run.
      ASSERT_EQ(results[id].size(), 1u);  // exactly one answer
      EXPECT_EQ(outcome(results[id][0]), expected);
    }
    // Refused device lines are compared in the order they arrived; a case with none expects an
    // empty list.
    std::vector<std::string> errors;
    for (const auto& e : app.ofType("error")) errors.push_back(e["message"]);
    EXPECT_EQ(errors, c.errors);
  }
}

// The shared url and files are turned into sheet items: "a b" and the number 4 produce no item,
// while text without a scheme is kept as it was given.
TEST(EveryCallEnds, SharedAddressesWithoutASchemeAreRelativeURLs) {
  SimApp app;
  app.send(call("s", "Share", "share", {{"url", "www.example.com"}, {"files", {"notes/a.txt", "a b", 4}}}));
  auto shown = app.inspect("ui")["presented"];
  // Exactly one screen is presented, the share sheet, and its items keep the order url first, then
  // files.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["items"], (Json{{{"url", "www.example.com"}}, {{"url", "notes/a.txt"}}}));
}

}  // namespace
}  // namespace ostrel::test

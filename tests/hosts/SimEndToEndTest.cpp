// Runs the real ostrel-sim binary, as a user or a CI script would.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

struct Run {
  int status = -1;
  std::vector<Json> lines;
  std::string raw;
};

// Every line ostrel-sim prints is JSON, but for the usage it prints when asked.
Run runSim(const std::string& args, const std::string& input, bool jsonOutput = true) {
  auto dir = std::filesystem::temp_directory_path() / ("ostrel-e2e-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto in = dir / "input.jsonl";
  std::ofstream(in) << input;
  std::string cmd = std::string(OSTREL_SIM_BINARY) + " " + args + " < " + in.string() + " 2>/dev/null";
  Run run;
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (!pipe) return run;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, pipe)) run.raw += buf;
  run.status = WEXITSTATUS(::pclose(pipe));
  std::istringstream lines(run.raw);
  for (std::string line; jsonOutput && std::getline(lines, line);) {
    auto json = Json::parse(line, nullptr, false);
    EXPECT_FALSE(json.is_discarded()) << "not JSON: " << line;
    // Log lines (plug-ins report their configuration at load) are not
    // what these tests look at.
    if (json.value("type", "") != "log") run.lines.push_back(json);
  }
  std::filesystem::remove_all(dir);
  return run;
}

const std::string kApp = std::string("--app ") + OSTREL_SOURCE_DIR + "/examples/demo";

TEST(OstrelSim, DemoScriptRunsToTheEnd) {
  std::ifstream script(std::string(OSTREL_SOURCE_DIR) + "/examples/demo/demo.jsonl");
  std::stringstream text;
  text << script.rdbuf();
  auto run = runSim(kApp, text.str());
  ASSERT_EQ(run.status, 0) << run.raw;
  ASSERT_FALSE(run.lines.empty());
  EXPECT_EQ(run.lines.front()["type"], "ready");
  EXPECT_EQ(run.lines.back(), (Json{{"type", "settled"}, {"now", 1500}}));
  int delegates = 0, errors = 0;
  for (const auto& l : run.lines) {
    delegates += l["type"] == "delegate";
    errors += l["type"] == "error";
  }
  EXPECT_EQ(delegates, 1);
  EXPECT_EQ(errors, 2);  // the script shows two bad lines on purpose
}

TEST(OstrelSim, ScriptFileAndEndOfInputBothEndCleanly) {
  auto run = runSim(kApp, R"({"op":"inspect","what":"app"})");  // no newline at the end
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(run.lines.size(), 2u);
  EXPECT_EQ(run.lines[1]["value"]["state"], "active");
}

TEST(OstrelSim, LaunchURLAndDataDir) {
  auto data = std::filesystem::temp_directory_path() / ("ostrel-e2e-data-" + std::to_string(::getpid()));
  std::filesystem::remove_all(data);
  auto run = runSim(kApp + " --launch-url ostreldemo://start --data-dir " + data.string(),
                    "{\"op\":\"inspect\",\"what\":\"app\"}\n");
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.lines.at(1)["value"]["lastURL"], "ostreldemo://start");
  EXPECT_TRUE(std::filesystem::is_directory(data / "tmp"));  // a given data directory stays
  std::filesystem::remove_all(data);
}

TEST(OstrelSim, BadCommandLinesAndBundles) {
  EXPECT_EQ(runSim("", "").status, 2);
  EXPECT_EQ(runSim(kApp + " --device watch", "").status, 2);
  EXPECT_EQ(runSim("--app /no/such/bundle", "").status, 1);
  // A script that cannot be read is a failure, not a clean end.
  auto missing = runSim(kApp + " --script /no/such/script.jsonl", "");
  EXPECT_EQ(missing.status, 1);
  // Help is asked for, so it is no failure: printed once, on standard output.
  auto help = runSim("--help", "", false);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.raw.find("usage: ostrel-sim"), 0u);
  EXPECT_EQ(help.raw.find("usage:", 1), std::string::npos);
}

TEST(OstrelSim, ANetworkMonitorThatFailsToStartIsLoggedAndReportsNoConnection) {
  auto run = runSim(kApp + " --network-monitor-fails",
                    R"({"op":"call","callbackId":"n","pluginId":"Network","methodName":"getStatus"})"
                    "\n");
  ASSERT_EQ(run.status, 0);
  EXPECT_NE(run.raw.find("Unable to start network monitor: "), std::string::npos);
  EXPECT_EQ(run.lines.at(1)["data"], (Json{{"connected", false}, {"connectionType", "none"}}));
}

TEST(OstrelSim, RealClockRunsTimersWhileWaiting) {
  auto run = runSim(kApp + " --clock real", "{\"op\":\"advance\",\"ms\":20}\n{\"op\":\"settle\"}\n");
  ASSERT_EQ(run.status, 0);
  EXPECT_GE(run.lines.back()["now"].get<double>(), 20);
}

}  // namespace

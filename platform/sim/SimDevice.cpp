/*
 * Drives a simulated device for scripted runs. The constructor pushes the profile into the
 * process-wide UI singletons, and buildWindow makes the scene and window. Named actions and
 * snapshots live in maps that perform and inspect look up, throwing SimError for unknown names or
 * bad fields. An action can be assembled field by field, and it checks every key before applying
 * any. Time moves through settle, which drains the main run loop and the shared work tracker until
 * both are quiet, and advance, which steps a virtual clock from one due time to the next.
 */
#include "platform/sim/SimDevice.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/WorkTracker.h"

namespace ostrel::platform {

std::optional<DeviceProfile> DeviceProfile::named(const std::string& name) {
  // Only "phone" and "pad" are known; any other name gives no profile, and both known profiles set
  // simulator to false.
  if (name == "phone") {
    return DeviceProfile{"phone", {390, 844}, 47, {47, 0, 34, 0}, UIUserInterfaceIdiom::phone, false};
  }
  if (name == "pad") {
    return DeviceProfile{"pad", {820, 1180}, 24, {24, 0, 20, 0}, UIUserInterfaceIdiom::pad, false};
  }
  return std::nullopt;
}

SimDevice::SimDevice(DeviceProfile profile, std::shared_ptr<Clock> clock)
    : profile_(std::move(profile)), clock_(std::move(clock)) {
  // Writes into process-wide singletons, so a second device overwrites the first one's idiom,
  // simulator flag and screen.
  UIDevice::current().setUserInterfaceIdiom(profile_.idiom);
  UIDevice::current().setSimulator(profile_.simulator);
  UIScreen::main().setBounds(CGRect::make(0, 0, profile_.screen.width, profile_.screen.height));
  registerCore();
}

SimDevice::~SimDevice() = default;

// Replaces any earlier scene and window. The status-bar frame spans the screen width at the
// profile's bar height, for example 390 by 47 for the phone profile.
std::shared_ptr<UIWindow> SimDevice::buildWindow(UIApplication& app, std::shared_ptr<UIViewController> root) {
  scene_ = std::make_shared<UIWindowScene>();
  scene_->statusBarManager().setStatusBarFrame(CGRect::make(0, 0, profile_.screen.width, profile_.statusBarHeight));
  app.connectScene(scene_);
  window_ = std::make_shared<UIWindow>(UIScreen::main().bounds());
  window_->setWindowSafeAreaInsets(profile_.safeArea);
  window_->setWindowScene(scene_);
  window_->setRootViewController(std::move(root));
  return window_;
}

void SimDevice::rotate() {
  if (!window_) return;
  auto b = window_->bounds();
  // Swaps the window's width and height, so two calls return to the start: 390×844 becomes 844×390
  // and back. Before buildWindow it does nothing.
  CGRect rotated = CGRect::make(0, 0, b.height(), b.width());
  UIScreen::main().setBounds(rotated);
  window_->setFrame(rotated);
  // The root view gets the same frame, so it follows the window.
  if (auto root = window_->rootViewController()) root->view()->setFrame(rotated);
  if (scene_)
    scene_->statusBarManager().setStatusBarFrame(CGRect::make(0, 0, rotated.width(), profile_.statusBarHeight));
}

void SimDevice::settle() {
  auto& loop = RunLoop::main();
  auto& tracker = WorkTracker::shared();
  // Loops because running due work can start tracked work, and tracked work can make new run-loop
  // work due. It returns only when one check finds the tracker idle and nothing due.
  for (;;) {
    loop.runDue();
    // Waits until tracked work ends or something falls due on the run loop.
    tracker.waitIdleOr([&loop] { return loop.hasDue(); });
    if (tracker.idle() && !loop.hasDue()) return;
  }
}

void SimDevice::advance(Duration duration) {
  // A negative duration is treated as zero, which still settles once.
  if (duration < Duration{0}) duration = Duration{0};
  auto target = clock_->now() + duration;
  auto* virtualClock = dynamic_cast<VirtualClock*>(clock_.get());
  if (!virtualClock) {
    // A real clock: let time pass, running what falls due.
    for (;;) {
      settle();
      auto now = clock_->now();
      if (now >= target) return;
      // Waits on the run loop for the time still left, then settles again.
      RunLoop::main().waitForWork(target - now);
    }
  }
  settle();
  for (;;) {
    // Steps through each due time up to the target in turn. Example: a timer at +1 s runs, and a
    // timer it schedules for +2 s also runs, before the clock reaches a +3 s target.
    auto next = RunLoop::main().nextDueTime();
    if (!next || *next > target) break;
    // The clock is never moved backwards: work that is already overdue runs at the current time.
    if (*next > virtualClock->now()) virtualClock->set(*next);
    settle();
  }
  // Finally lands exactly on the target, then settles the work due at it.
  virtualClock->set(target);
  settle();
}

// A later registration under the same name replaces the earlier one.
void SimDevice::registerAction(const std::string& name, Action action) { actions_[name] = std::move(action); }

void SimDevice::registerSnapshot(const std::string& what, Snapshot snapshot) { snapshots_[what] = std::move(snapshot); }

void SimDevice::registerActionField(const std::string& action, const std::string& field, Action apply) {
  auto& fields = fields_[action];
  // The first field registered for an action installs a single dispatcher for it, and later fields
  // only add entries to the map it reads. Registering the action directly afterwards would replace
  // the dispatcher.
  if (fields.empty()) {
    registerAction(action, [this, action](const Json& line) {
      // Looked up when the action runs, so fields added after the first are included.
      const auto& known = fields_.at(action);
      // Check every field before changing anything, so a bad line changes nothing.
      for (const auto& [key, value] : line.items()) {
        // op and action frame the line and are skipped in both passes.
        if (key == "op" || key == "action") continue;
        if (!known.count(key)) throw SimError(action + ": unknown setting \"" + key + "\"");
      }
      for (const auto& [key, value] : line.items()) {
        if (key == "op" || key == "action") continue;
        // Each setter receives the whole line rather than just its own value; keys are applied in
        // the object's iteration order.
        known.at(key)(line);
      }
    });
  }
  fields[field] = std::move(apply);
}

void SimDevice::perform(const std::string& action, const Json& fields) {
  auto it = actions_.find(action);
  if (it == actions_.end()) throw SimError("unknown device action \"" + action + "\"");
  it->second(fields);
}

Json SimDevice::inspect(const std::string& what) const {
  auto it = snapshots_.find(what);
  if (it == snapshots_.end()) throw SimError("unknown snapshot \"" + what + "\"");
  return it->second();
}

void SimDevice::setOutput(Output output) {
  std::lock_guard lock(outputMutex_);
  output_ = std::move(output);
}

void SimDevice::emit(const Json& line) const {
  // Takes the same lock as setOutput, so a line never goes to a callback that is being replaced.
  // With no output set, the line is dropped.
  std::lock_guard lock(outputMutex_);
  if (output_) output_(line);
}

// Missing and wrong-typed fields get distinct messages; requireNumber accepts integers and floats
// alike and returns a double.
std::string SimDevice::requireString(const Json& fields, const std::string& key) {
  auto it = fields.find(key);
  if (it == fields.end()) throw SimError("missing field \"" + key + "\"");
  if (!it->is_string()) throw SimError("field \"" + key + "\" must be a string");
  return it->get<std::string>();
}

double SimDevice::requireNumber(const Json& fields, const std::string& key) {
  auto it = fields.find(key);
  if (it == fields.end()) throw SimError("missing field \"" + key + "\"");
  if (!it->is_number()) throw SimError("field \"" + key + "\" must be a number");
  return it->get<double>();
}

std::optional<std::string> SimDevice::optionalString(const Json& fields, const std::string& key) {
  auto it = fields.find(key);
  // An explicit null counts as absent, like a missing key; any other non-string value is an error.
  if (it == fields.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw SimError("field \"" + key + "\" must be a string");
  return it->get<std::string>();
}

std::optional<bool> SimDevice::optionalBool(const Json& fields, const std::string& key) {
  auto it = fields.find(key);
  if (it == fields.end() || it->is_null()) return std::nullopt;
  if (!it->is_boolean()) throw SimError("field \"" + key + "\" must be true or false");
  return it->get<bool>();
}

std::optional<double> SimDevice::optionalNumber(const Json& fields, const std::string& key) {
  auto it = fields.find(key);
  if (it == fields.end() || it->is_null()) return std::nullopt;
  if (!it->is_number()) throw SimError("field \"" + key + "\" must be a number");
  return it->get<double>();
}

namespace {

// The application's states, through every step on the way.
void registerLifecycleActions(SimDevice& device) {
  auto lifecycle = [](UIApplicationState target) {
    // Each of these actions asks the shared application for one fixed target state.
    return [target](const Json&) { UIApplication::shared().transition(target); };
  };
  device.registerAction("becomeActive", lifecycle(UIApplicationState::active));
  device.registerAction("resignActive", lifecycle(UIApplicationState::inactive));
  device.registerAction("enterBackground", lifecycle(UIApplicationState::background));
  device.registerAction("enterForeground", [](const Json&) {
    auto& app = UIApplication::shared();
    // Only a backgrounded app moves, and only as far as inactive; in any other state the action
    // does nothing.
    if (app.applicationState() == UIApplicationState::background) app.transition(UIApplicationState::inactive);
  });
}

// The device profile's own settings of setDevice.
void registerProfileSettings(SimDevice& device) {
  device.registerDeviceSetting("idiom", [](const Json& fields) {
    auto idiom = SimDevice::requireString(fields, "idiom");
    if (idiom == "phone")
      UIDevice::current().setUserInterfaceIdiom(UIUserInterfaceIdiom::phone);
    else if (idiom == "pad")
      UIDevice::current().setUserInterfaceIdiom(UIUserInterfaceIdiom::pad);
    else
      throw SimError("field \"idiom\" must be \"phone\" or \"pad\"");
  });
  device.registerDeviceSetting("simulator", [](const Json& fields) {
    // An explicit null sets the flag to false.
    UIDevice::current().setSimulator(SimDevice::optionalBool(fields, "simulator").value_or(false));
  });
  device.registerDeviceSetting("languages", [](const Json& fields) {
    const auto& list = fields.at("languages");
    std::vector<std::string> languages;
    if (list.is_array())
      for (const auto& l : list)
        if (l.is_string()) languages.push_back(l.get<std::string>());
    // Any non-string entry makes the sizes differ, so the whole list is rejected and the preferred
    // languages stay as they were. An empty list is accepted.
    if (!list.is_array() || languages.size() != list.size())
      throw SimError("field \"languages\" must be a list of language tags");
    Locale::setPreferredLanguages(std::move(languages));
  });
}

// The app's temporary files and defaults, as snapshots.
void registerStorageSnapshots(SimDevice& device) {
  device.registerSnapshot("files", [] {
    Json names = Json::array();
    for (const auto& n :
         FileManager::defaultManager().contentsOfDirectory(FileManager::defaultManager().temporaryDirectory()))
      names.push_back(n);
    return names;
  });
  device.registerSnapshot("defaults", [] {
    Json out = Json::object();
    // Each default is turned into JSON by its own toJson.
    for (const auto& [k, v] : UserDefaults::standardUserDefaults()->dictionaryRepresentation()) out[k] = v.toJson();
    return out;
  });
}

}  // namespace

void SimDevice::registerCore() {
  registerLifecycleActions(*this);
  registerProfileSettings(*this);
  registerAction("dismissPresented", [this](const Json& fields) {
    // how defaults to swipe when it is absent or null.
    auto how = optionalString(fields, "how").value_or("swipe");
    if (how != "swipe" && how != "popoverTap") throw SimError("field \"how\" must be \"swipe\" or \"popoverTap\"");
    auto top = topPresented();
    if (!top) throw SimError("nothing is presented");
    auto way = how == "swipe" ? UIViewController::UserDismissal::swipe : UIViewController::UserDismissal::popoverTap;
    // A refusal leaves the presentation in place and fails the action with the controller's
    // reason.
    if (auto refusal = top->userDismissalRefusal(way)) throw SimError("dismissPresented: " + *refusal);
    top->userDidDismiss(way);
  });

  // Several actions in one turn of the run loop, with nothing run between
  // them: a will-show that cancels a will-hide's pending report, say. Every
  // entry is checked to name a known action before any runs.
  registerAction("batch", [this](const Json& fields) {
    auto it = fields.find("actions");
    if (it == fields.end() || !it->is_array()) throw SimError("field \"actions\" must be a list of actions");
    // A bad entry anywhere fails the batch before any action runs. An action that throws while
    // running still leaves the entries before it applied.
    for (const auto& entry : *it) {
      if (!entry.is_object()) throw SimError("each entry of \"actions\" must be an object with an action");
      auto name = requireString(entry, "action");
      if (name == "batch") throw SimError("a batch cannot hold another batch");
      if (!actions_.count(name)) throw SimError("unknown device action \"" + name + "\"");
    }
    // Each entry is passed whole, so its action key reaches the action and field dispatchers skip
    // it.
    for (const auto& entry : *it) perform(entry["action"].get<std::string>(), entry);
  });

  registerSnapshot("ui", [this] {
    Json out = Json::object();
    // With no window yet, the snapshot is an empty object.
    if (!window_) return out;
    out["window"] = Json{{"bounds", toJson(window_->bounds())}, {"key", window_->isKeyWindow()}};
    // The window's views from bottom to top: the root view first, then what
    // sits above it (status-bar background, overlays).
    Json views = Json::array();
    for (const auto& v : window_->subviews()) views.push_back(describeViewTree(*v));
    out["views"] = std::move(views);
    auto root = window_->rootViewController();
    Json presented = Json::array();
    // Follows the presentation chain outward from the root, so the first entry is the controller
    // presented directly on the root.
    for (auto vc = root ? root->presentedViewController() : nullptr; vc; vc = vc->presentedViewController()) {
      Json entry{{"kind", vc->presentationKind()},
                 {"presentationStyle", toString(vc->modalPresentationStyle())},
                 {"texts", vc->visibleTexts()}};
      if (auto popover = vc->popoverPresentationController())
        entry["popover"] = Json{{"sourceRect", toJson(popover->sourceRect())},
                                {"preferredContentSize", toJson(vc->preferredContentSize())},
                                {"permittedArrowDirections", popover->permittedArrowDirections()}};
      // The controller may add its own keys to the entry.
      vc->describe(entry);
      presented.push_back(std::move(entry));
    }
    out["presented"] = std::move(presented);
    return out;
  });
  registerStorageSnapshots(*this);
}

SCNetworkReachabilityFlags networkFlags(const Json& fields) {
  bool hasFlags = fields.contains("flags");
  bool hasConnection = fields.contains("connection");
  // Both keys or neither is an error. Example: {"connection":"cellular"} gives Reachable|IsWWAN,
  // which is 2 + 262144 = 262146.
  if (hasFlags == hasConnection) throw SimError("give exactly one of flags, connection");
  if (hasFlags) {
    const auto& f = fields["flags"];
    // Only integers from 0 through 0xFFFFFFFF fit the 32-bit flag set; floats and negative values
    // are rejected.
    if (!f.is_number_integer() || f.get<std::int64_t>() < 0 || f.get<std::int64_t>() > 0xFFFFFFFFll)
      throw SimError("field \"flags\" must be an unsigned 32-bit integer");
    return static_cast<SCNetworkReachabilityFlags>(f.get<std::int64_t>());
  }
  // A null connection becomes the empty name and falls through to the error.
  auto name = SimDevice::optionalString(fields, "connection").value_or("");
  if (name == "wifi") return kSCNetworkReachabilityFlagsReachable;
  if (name == "cellular") return kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsWWAN;
  if (name == "none") return 0;
  throw SimError("field \"connection\" must be one of wifi, cellular, none");
}

}  // namespace ostrel::platform

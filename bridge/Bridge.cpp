/*
 * Connects the page to native plug-ins: create wires the notification router and the web view's
 * script sink, registerPlugins builds one Entry per plug-in with its own serial queue, and
 * handleMessage decodes page messages and sends calls through dispatchCall onto that queue.
 * Results and events go back through send, which drops everything once shutdown has set closed_.
 * The entry list sits under pluginsMutex_, and each Entry guards its listeners and retained events
 * with its own listenerMutex. Callers copy an Entry's shared_ptr out before taking its lock, so
 * the two locks are never held together.
 */
#include "bridge/Bridge.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/ui/UIApplication.h"

namespace ostrel {

std::shared_ptr<Bridge> Bridge::create(Setup setup) {
  // The constructor is private, so make_shared cannot reach it and the raw pointer is wrapped here
  // instead.
  std::shared_ptr<Bridge> bridge(new Bridge(std::move(setup)));
  // The router receives the notification centre's callbacks for the app.
  platform::UNUserNotificationCenter::current().setDelegate(bridge->router_);
  if (bridge->webView_) {
    // Scripts the web view is asked to run go to the page through the transport.
    std::weak_ptr<Bridge> weak = bridge;
    // The sink holds only a weak pointer, so it never keeps the bridge alive; once the bridge is
    // gone, scripts are dropped.
    bridge->webView_->setScriptSink([weak](const std::string& js) {
      if (auto b = weak.lock()) b->send(codec::eval(js));
    });
  }
  return bridge;
}

Bridge::Bridge(Setup setup)
    : config_(std::move(setup.config)),
      transport_(std::move(setup.transport)),
      viewController_(std::move(setup.viewController)),
      webView_(std::move(setup.webView)),
      fileRoots_(std::move(setup.fileRoots)) {}

// shutdown can run twice, once explicitly and once here; the second time it finds entries_ already
// empty.
Bridge::~Bridge() { shutdown(); }

void Bridge::shutdown() {
  std::vector<std::shared_ptr<Entry>> entries;
  {
    std::lock_guard lock(pluginsMutex_);
    // Swapping under the lock lets the plug-ins be destroyed after the lock is released.
    entries.swap(entries_);
  }
  if (webView_) webView_->setScriptSink(nullptr);
  // The page goes with the app: calls still open as the plug-ins are
  // dropped end with them, unanswered, as on a device.
  closed_ = true;
  // A plug-in may still have a block queued on its queue; that block holds
  // what it needs, and the plug-in goes when the last holder lets go.
  entries.clear();
}

void Bridge::registerPlugins(const std::vector<PluginRegistration>& registrations) {
  for (const auto& registration : registrations) {
    // On a duplicate jsName, the first registration is kept and the later one is only logged.
    if (entry(registration.jsName)) {
      platform::Log::write(platform::LogChannel::ostlog,
                           "⚡️  Plugin " + registration.jsName + " is already registered; the second is ignored");
      continue;
    }
    auto e = std::make_shared<Entry>();
    e->registration = registration;
    e->queue = platform::DispatchQueue::serial(registration.identifier, platform::QoS::userInitiated);
    // weak_from_this is only non-empty because create put the bridge in a shared_ptr before any
    // registration.
    e->plugin = registration.create(weak_from_this(), registration.jsName, registration.identifier);
    {
      std::lock_guard lock(pluginsMutex_);
      // The entry is listed before load runs, so a plug-in can already be found by name during its
      // own load.
      entries_.push_back(e);
    }
    // load runs outside pluginsMutex_, so it may call locking bridge methods without deadlocking
    // on the non-recursive mutex.
    e->plugin->load();
  }
}

std::shared_ptr<Bridge::Entry> Bridge::entry(const std::string& jsName) const {
  std::lock_guard lock(pluginsMutex_);
  // Linear scan; the first entry with the name wins.
  for (const auto& e : entries_)
    if (e->registration.jsName == jsName) return e;
  return nullptr;
}

std::shared_ptr<OSTPlugin> Bridge::plugin(const std::string& jsName) const {
  auto e = entry(jsName);
  return e ? e->plugin : nullptr;
}

JSValue Bridge::describePlugins() const {
  JSValue out = JSValue::array();
  std::lock_guard lock(pluginsMutex_);
  for (const auto& e : entries_) {
    JSValue methods = JSValue::array();
    for (const auto& m : e->registration.pluginMethods)
      methods.push_back(JSObject{{"name", m.name}, {"returnType", m.returnType}});
    out.push_back(JSObject{{"jsName", e->registration.jsName},
                           {"identifier", e->registration.identifier},
                           {"methods", std::move(methods)}});
  }
  return out;
}

platform::Result<void> Bridge::handleMessage(std::string_view text) {
  return handleMessage(platform::parseJsonBounded(text));
}

platform::Result<void> Bridge::handleMessage(const platform::BoundedJson& parsed) {
  if (parsed.value.is_discarded()) return platform::Failure{"not a JSON object: could not parse the message"};
  // A message that parsed within bounds takes the ordinary path through the JSObject overload.
  if (!parsed.tooDeep) return handleMessage(parsed.value);
  // What is left once the deep part was dropped still names the call.
  auto decoded = codec::decode(parsed.value);
  // A call inside an over-deep message is answered through its callback, so this counts as handled
  // and returns success.
  if (auto* call = decoded.message ? std::get_if<CallMessage>(&*decoded.message) : nullptr) {
    CallOutcome outcome;
    outcome.success = false;
    outcome.message = platform::nestedTooDeeply("The call's options", "nest");
    outcome.code = "INVALID_ARGUMENT";
    send(codec::result(call->callbackId, call->pluginId, call->methodName, outcome));
    return {};
  }
  return platform::Failure{platform::nestedTooDeeply("the message")};
}

platform::Result<void> Bridge::handleMessage(const JSObject& json) {
  auto decoded = codec::decode(json);
  // The decoder refused the message but still identified the call, so the refusal goes back
  // through that call's callback.
  if (auto* call = decoded.refusedCall ? &*decoded.refusedCall : nullptr) {
    CallOutcome outcome;
    outcome.success = false;
    outcome.message = decoded.error;
    outcome.code = "INVALID_ARGUMENT";
    send(codec::result(call->callbackId, call->pluginId, call->methodName, outcome));
    return {};
  }
  if (!decoded.message) return platform::Failure{decoded.error};
  if (auto* call = std::get_if<CallMessage>(&*decoded.message)) {
    dispatchCall(std::move(*call));
  } else if (auto* add = std::get_if<AddListenerMessage>(&*decoded.message)) {
    // An addListener message for an unknown plug-in fails back to the caller instead of being
    // answered through a callback.
    if (!entry(add->pluginId)) return platform::Failure{"\"" + add->pluginId + "\" plugin is not implemented"};
    addListener(*add);
  } else if (auto* remove = std::get_if<RemoveListenerMessage>(&*decoded.message)) {
    removeListener(remove->callbackId);
  }
  return {};
}

void Bridge::dispatchCall(CallMessage message) {
  std::weak_ptr<Bridge> weak = weak_from_this();
  // The finisher holds a weak bridge, so a call that finishes after the bridge is destroyed sends
  // nothing.
  auto finisher = [weak](const OSTPluginCall& call, const CallOutcome& outcome) {
    if (auto b = weak.lock()) b->send(codec::result(call.callbackId(), call.pluginId(), call.methodName(), outcome));
  };
  auto call = std::make_shared<OSTPluginCall>(std::move(message.callbackId), message.pluginId, message.methodName,
                                              std::move(message.options), finisher);
  auto e = entry(message.pluginId);
  if (!e) {
    call->reject("\"" + message.pluginId + "\" plugin is not implemented", "UNIMPLEMENTED");
    return;
  }
  const auto& method = message.methodName;
  // Listener management is the bridge's for every plug-in.
  if (method == "addListener") {
    auto name = call->getString("eventName");
    if (!name || name->empty()) {
      call->reject("Must provide an eventName", "INVALID_ARGUMENT");
      return;
    }
    addListener(AddListenerMessage{call->callbackId(), message.pluginId, *name});
    call->leaveOpen();  // the callback stays open for the events
    return;
  }
  if (method == "removeListener") {
    // A missing callbackId removes nothing, and the call still resolves.
    if (auto it = call->options().find("callbackId"); it != call->options().end()) removeListener(*it);
    call->resolve();
    return;
  }
  if (method == "removeAllListeners") {
    {
      std::lock_guard lock(e->listenerMutex);
      e->listeners.clear();
    }
    call->resolve();
    return;
  }
  bool known = false;
  // Only methods named in the registration reach the plug-in; any other name is rejected here
  // without queuing.
  for (const auto& m : e->registration.pluginMethods) known = known || m.name == method;
  if (!known) {
    call->reject("\"" + message.pluginId + "." + method + "()\" is not implemented", "UNIMPLEMENTED");
    return;
  }
  // The block owns the Entry and the call by shared_ptr, so a plug-in dropped by shutdown lives on
  // until its queued block has run.
  e->queue->async([e, call] {
    if (!e->plugin->perform(call->methodName(), call))
      call->reject("\"" + call->pluginId() + "." + call->methodName() + "()\" is not implemented", "UNIMPLEMENTED");
  });
}

void Bridge::addListener(const AddListenerMessage& message) {
  auto e = entry(message.pluginId);
  if (!e) return;
  std::lock_guard lock(e->listenerMutex);
  e->listeners.push_back(Listener{message.callbackId, message.eventName});
  // Retained events are delivered under the same listenerMutex as the new listener is added, so no
  // new event can be sent or retained in between.
  auto it = e->retained.find(message.eventName);
  if (it == e->retained.end()) return;
  // Held events go to the first listener for their name, in order, once.
  for (const auto& data : it->second) send(codec::event(message.callbackId, message.pluginId, message.eventName, data));
  e->retained.erase(it);
}

void Bridge::removeListener(const JSValue& callbackId) {
  std::vector<std::shared_ptr<Entry>> entries;
  {
    std::lock_guard lock(pluginsMutex_);
    entries = entries_;
  }
  for (const auto& e : entries) {
    std::lock_guard lock(e->listenerMutex);
    // The callbackId is looked up on every plug-in, since the message does not name one.
    std::erase_if(e->listeners, [&](const Listener& l) { return l.callbackId == callbackId; });
  }
}

void Bridge::notifyListeners(const std::string& pluginId, const std::string& eventName,
                             const std::optional<JSObject>& data, bool retainUntilConsumed) {
  auto e = entry(pluginId);
  if (!e) return;
  std::lock_guard lock(e->listenerMutex);
  bool any = false;
  for (const auto& l : e->listeners) {
    if (l.eventName != eventName) continue;
    any = true;
    send(codec::event(l.callbackId, pluginId, eventName, data));
  }
  // Events are held per name only when no listener matched; for example, two "x" events posted
  // before any listener exists are both sent, in order, to the first "x" listener added.
  if (!any && retainUntilConsumed) e->retained[eventName].push_back(data);
}

bool Bridge::hasListeners(const std::string& pluginId, const std::string& eventName) const {
  auto e = entry(pluginId);
  if (!e) return false;
  std::lock_guard lock(e->listenerMutex);
  for (const auto& l : e->listeners)
    if (l.eventName == eventName) return true;
  return false;
}

bool Bridge::isSimEnvironment() const { return platform::UIDevice::current().isSimulator(); }

std::optional<platform::URL> Bridge::portablePathFromLocalURL(const std::optional<platform::URL>& url) const {
  if (!url || !url->isFileURL()) return std::nullopt;
  std::filesystem::path resolved;
  // Only file URLs that resolve inside one of fileRoots are translated; isInside also returns the
  // resolved path used below.
  if (!platform::isInside(url->path(), fileRoots_, &resolved)) return std::nullopt;
  // The result is kFilePathPrefix followed by the percent-encoded resolved path.
  return platform::URL::make(std::string(kFilePathPrefix) + platform::percentEncodePath(resolved.string()));
}

void Bridge::setStatusBarVisible(bool visible) {
  // The setting is stored before the update is queued, so each queued block reads the latest value
  // when it runs.
  visible_ = visible;
  std::weak_ptr<Bridge> weak = weak_from_this();
  platform::DispatchQueue::main()->async([weak] {
    auto self = weak.lock();
    if (!self) return;
    // The status bar shown follows the latest setting, whatever order the
    // queued updates run in.
    bool hidden = !self->visible_.load();
    for (const auto& scene : platform::UIApplication::shared().connectedScenes())
      scene->statusBarManager().setStatusBarHidden(hidden);
  });
}

void Bridge::triggerJSEvent(const std::string& eventName, const std::string& target) {
  send(codec::jsEvent(eventName, target));
}

void Bridge::triggerWindowJSEvent(const std::string& eventName) { send(codec::windowEvent(eventName, std::nullopt)); }

void Bridge::triggerWindowJSEvent(const std::string& eventName, const std::string& data) {
  send(codec::windowEvent(eventName, data));
}

void Bridge::evalWithJs(const std::string& js) {
  // Straight to the transport: plug-ins call this from their own queues.
  send(codec::eval(js));
}

void Bridge::send(const JSObject& message) const {
  // Without a transport, or after shutdown, messages are dropped silently.
  if (transport_ && !closed_) transport_->send(message);
}

}  // namespace ostrel

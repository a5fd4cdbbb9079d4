/*
 * Declares the keyboard plug-in with its method table, its properties and the process-wide state.
 * The scroll flag and the resize mode are atomics because they are read across threads. The
 * accessory bar flag and the style sit under `mutex_`. `paddingBottom_` is touched only on the
 * main thread.
 */
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "bridge/OSTPlugin.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Runtime.h"
#include "platform/ui/UIView.h"

namespace ostrel::plugins {

// The string form of each mode comes from `toString`.
enum class ResizeMode : unsigned { none = 0, native = 1, body = 2, orvik = 3 };
std::string toString(ResizeMode mode);

// It also acts as the web view's scroll delegate while scrolling is disabled.
class KeyboardPlugin final : public BridgedPlugin<KeyboardPlugin>, public platform::UIScrollViewDelegate {
 public:
  static constexpr const char* kIdentifier = "KeyboardPlugin";
  // The name callers use to reach the plug-in, as in the tests' "Keyboard".
  static constexpr const char* kJsName = "Keyboard";
  // Its part of the simulated device (actions, settings, snapshots).
  static void installDevicePart(platform::SimDevice& device);
  static const std::vector<PluginMethodEntry<KeyboardPlugin>>& methodTable();

  using BridgedPlugin::BridgedPlugin;
  ~KeyboardPlugin() override;

  void load() override;

  void show(std::shared_ptr<OSTPluginCall> call);
  void hide(std::shared_ptr<OSTPluginCall> call);
  void setAccessoryBarVisible(std::shared_ptr<OSTPluginCall> call);
  void setStyle(std::shared_ptr<OSTPluginCall> call);
  void setResizeMode(std::shared_ptr<OSTPluginCall> call);
  void getResizeMode(std::shared_ptr<OSTPluginCall> call);
  void setScroll(std::shared_ptr<OSTPluginCall> call);

  bool disableScroll() const { return disableScroll_.load(); }
  void setDisableScroll(bool disable);
  bool hideFormAccessoryBar() const;
  void setHideFormAccessoryBar(bool hide);
  ResizeMode keyboardResizes() const { return keyboardResizes_.load(); }
  std::string keyboardStyle() const;
  int paddingBottom() const { return paddingBottom_; }

  // UIScrollViewDelegate: while scrolling is frozen, every scroll goes back.
  void scrollViewDidScroll(platform::UIScrollView& scrollView) override;

  // The process-wide values (one keyboard for the whole app).
  struct ProcessState {
    // Filled by `load`; the accessory bar and style code look classes up by these names.
    std::string UIClassString, WKClassString, UITraitsClassString;
    // Empty until the bar is hidden, or when a class lacks `inputAccessoryView`.
    platform::Runtime::IMP UIOriginalImp, WKOriginalImp;
    // A will-hide report that is still pending; a will-show cancels it.
    std::shared_ptr<platform::Timer> hideTimer;
    // The cached tablet keyboard height; 0 means it is not yet computed, and did-hide clears it.
    double stageManagerOffset = 0;
  };
  static ProcessState& processState();
  static void resetProcessState();

  // "%@" becomes a JavaScript expression and "%d" a height, where -1 sets the style height to
  // null.
  static constexpr const char* kResizeScript =
      "(function() { var el = %@; var height = %d; if (el) { el.style.height = height > -1 ? height + 'px' : null; "
      "} })()";

 private:
  void onKeyboardWillShow(const platform::Notification<>& n);
  void onKeyboardDidShow(const platform::Notification<>& n);
  void onKeyboardWillHide(const platform::Notification<>& n);
  void onKeyboardDidHide(const platform::Notification<>& n);
  void setKeyboardHeight(int height, double delay);
  void updateFrame();
  void resizeElement(const std::string& expression, int screenHeight);
  void resetScrollView();
  void changeKeyboardStyle(const std::optional<std::string>& style);
  void fireEvent(const std::string& name, std::optional<double> height);

  std::atomic<bool> disableScroll_{false};
  // Starts as none, but `load` sets native unless the configuration says otherwise.
  std::atomic<ResizeMode> keyboardResizes_{ResizeMode::none};
  mutable std::mutex mutex_;  // the accessory bar and style change on call threads
  bool hideFormAccessoryBar_ = false;
  std::string keyboardStyle_;
  // The keyboard height currently applied; 0 means no keyboard.
  int paddingBottom_ = 0;  // main thread
};

}  // namespace ostrel::plugins

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/OSTBridgeProtocol.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/UIColor.h"

namespace ostrel::plugins {

struct StatusBarConfig {
  bool overlaysWebView = true;
  platform::UIColor backgroundColor = platform::UIColor::black();
  UIStatusBarStyle style = UIStatusBarStyle::defaultStyle;
};

struct StatusBarInfo {
  std::optional<bool> overlays;
  std::optional<bool> visible;
  std::optional<std::string> style;
  std::optional<std::string> color;
  std::optional<double> height;
};

// The status bar's style, visibility, background view and the web view's
// layout below (or under) it. Main queue, except setStyle.
class StatusBar : public std::enable_shared_from_this<StatusBar> {
 public:
  // init(bridge:config:); the observers start with the object.
  static std::shared_ptr<StatusBar> create(std::shared_ptr<OSTBridgeProtocol> bridge, StatusBarConfig config);
  ~StatusBar();

  void setStyle(UIStatusBarStyle style);
  void setBackgroundColor(platform::UIColor color);
  void setAnimation(const std::string& animation);
  void hide(const std::string& animation);
  void show(const std::string& animation);
  StatusBarInfo getInfo() const;
  void setOverlaysWebView(bool overlay);

  bool isOverlayingWebview() const { return isOverlayingWebview_; }
  std::shared_ptr<platform::UIView> backgroundView() const { return backgroundView_; }

  // The delay between a visibility change or a rotation and the re-layout.
  static constexpr double kRelayoutDelaySeconds = 0.1;

 private:
  explicit StatusBar(std::shared_ptr<OSTBridgeProtocol> bridge);
  void setupObservers(const StatusBarConfig& config);
  void handleViewDidAppear(const StatusBarConfig& config);
  void handleViewWillTransition();
  void resizeWebView();
  void resizeStatusBarBackgroundView();
  platform::CGRect getStatusBarFrame() const;
  void initializeBackgroundViewIfNeeded();

  std::shared_ptr<OSTBridgeProtocol> bridge_;
  bool isOverlayingWebview_ = true;
  platform::UIColor backgroundColor_ = platform::UIColor::black();
  std::shared_ptr<platform::UIView> backgroundView_;
  std::vector<platform::ObserverToken> observers_;
};

}  // namespace ostrel::plugins

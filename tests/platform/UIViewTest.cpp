#include "platform/ui/UIView.h"

#include <thread>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadCheck.h"

#include <gtest/gtest.h>

#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"
#include "tests/platform/VirtualTime.h"

namespace ostrel::platform {
namespace {

// The UI model belongs to the main thread: a change from another thread
// stops the process, naming the method, in builds that check.
TEST(UIView, ChangedFromAnotherThreadStopsTheProcessWhereChecked) {
  if (!threadChecksEnabled()) GTEST_SKIP() << "this build does not check threads";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        RunLoop::main().bindToCurrentThread();
        auto view = std::make_shared<UIView>(CGRect::make(0, 0, 100, 100));
        view->setFrame(CGRect::make(0, 0, 50, 50));  // the main thread may
        std::thread([&] { view->setFrame(CGRect::make(0, 0, 10, 10)); }).join();
      },
      "UIView::setFrame must be called on the main thread");
}

TEST(UIView, GeometryObserversSeeEveryChangeUntilTheirOwnerGoes) {
  auto view = std::make_shared<UIView>(CGRect::make(0, 0, 100, 100));
  auto owner = std::make_shared<int>(0);
  std::vector<std::string> keys;
  view->addGeometryObserver(owner, [&](UIView& v, const std::string& key) { keys.push_back(key); });
  view->setFrame(CGRect::make(0, 0, 200, 100));
  view->setBounds(CGRect::make(0, 0, 50, 50));
  EXPECT_EQ(keys, (std::vector<std::string>{"frame", "bounds"}));
  EXPECT_EQ(view->frame(), CGRect::make(75, 25, 50, 50));  // bounds change keeps the centre
  owner.reset();
  view->setFrame(CGRect::make(0, 0, 10, 10));
  EXPECT_EQ(keys.size(), 2u);
  EXPECT_EQ(view->geometryObserverCount(), 0u);
}

TEST(UIView, FlexibleSubviewsFollowTheirSuperview) {
  auto parent = std::make_shared<UIView>(CGRect::make(0, 0, 100, 200));
  auto filler = std::make_shared<UIView>(CGRect::make(0, 0, 100, 200));
  filler->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  auto fixed = std::make_shared<UIView>(CGRect::make(10, 10, 20, 20));
  parent->addSubview(filler);
  parent->addSubview(fixed);
  parent->setFrame(CGRect::make(0, 0, 300, 100));
  EXPECT_EQ(filler->frame(), CGRect::make(0, 0, 300, 100));
  EXPECT_EQ(fixed->frame(), CGRect::make(10, 10, 20, 20));
}

TEST(UIView, CentringConstraintsFollowTheOtherView) {
  auto parent = std::make_shared<UIView>(CGRect::make(0, 0, 390, 844));
  auto spinner = std::make_shared<UIView>(CGRect::make(0, 0, 20, 20));
  spinner->setTranslatesAutoresizingMaskIntoConstraints(false);
  parent->addSubview(spinner);
  constraint(spinner->centerXAnchor(), parent->centerXAnchor())->setActive(true);
  auto y = constraint(spinner->centerYAnchor(), parent->centerYAnchor());
  y->setActive(true);
  EXPECT_EQ(spinner->frame(), CGRect::make(185, 412, 20, 20));
  parent->setFrame(CGRect::make(0, 0, 844, 390));
  EXPECT_EQ(spinner->frame(), CGRect::make(412, 185, 20, 20));
  y->setActive(false);
  parent->setFrame(CGRect::make(0, 0, 100, 100));
  EXPECT_EQ(spinner->frame(), CGRect::make(40, 185, 20, 20));
}

TEST(UIView, ScreenCoordinatesAndSafeArea) {
  auto window = std::make_shared<UIWindow>(CGRect::make(0, 0, 390, 844));
  window->setWindowSafeAreaInsets({47, 0, 34, 0});
  auto content = std::make_shared<UIView>(CGRect::make(0, 20, 390, 824));
  auto inner = std::make_shared<UIView>(CGRect::make(5, 5, 10, 10));
  window->addSubview(content);
  content->addSubview(inner);
  EXPECT_EQ(inner->convertToScreen(inner->bounds()), CGRect::make(5, 25, 10, 10));
  EXPECT_EQ(content->safeAreaInsets(), (UIEdgeInsets{27, 0, 34, 0}));
  EXPECT_EQ(inner->window(), window);
  content->overrideSafeAreaInsets(UIEdgeInsets{40, 0, 0, 0});
  EXPECT_EQ(content->safeAreaInsets().top, 40);
  EXPECT_EQ(std::make_shared<UIView>()->safeAreaInsets(), UIEdgeInsets{});  // no window, no safe area
}

TEST(UIView, AnimationsApplyAtOnceAndCompleteAfterTheirDuration) {
  test::VirtualTime time;
  auto view = std::make_shared<UIView>();
  bool done = false;
  UIView::transition(
      view, 0.5, UIViewAnimationOptionCurveLinear, [&] { view->setAlpha(0); }, [&](bool finished) { done = finished; });
  EXPECT_EQ(view->alpha(), 0);
  ASSERT_TRUE(view->lastAnimation());
  EXPECT_EQ(view->lastAnimation()->options, 0x30000u);
  time.advance(499);
  EXPECT_FALSE(done);
  time.advance(1);
  EXPECT_TRUE(done);
}

class RecordingDelegate : public UIPopoverPresentationControllerDelegate {
 public:
  int dismissed = 0;
  void presentationControllerDidDismiss(UIPresentationController&) override { ++dismissed; }
};

TEST(UIViewController, PresentationDismissalAndTheOneAtATimeRule) {
  test::VirtualTime time;
  auto root = std::make_shared<UIViewController>();
  auto sheet = std::make_shared<UIViewController>();
  auto second = std::make_shared<UIViewController>();
  int completions = 0;
  root->present(sheet, true, [&] { ++completions; });
  root->present(second, true, [&] { ++completions; });  // refused: already presenting
  time.settle();
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(root->presentedViewController(), sheet);
  EXPECT_EQ(sheet->presentingViewController(), root);

  sheet->dismiss(true, [&] { ++completions; });
  time.settle();
  EXPECT_EQ(completions, 2);
  EXPECT_FALSE(root->presentedViewController());
  EXPECT_FALSE(sheet->presentingViewController());

  // A popover dismissed by the user tells its delegate.
  auto popover = std::make_shared<UIViewController>();
  popover->setModalPresentationStyle(UIModalPresentationStyle::popover);
  auto delegate = std::make_shared<RecordingDelegate>();
  ASSERT_TRUE(popover->popoverPresentationController());
  popover->popoverPresentationController()->setDelegate(delegate);
  root->present(popover, true);
  popover->userDidDismiss();
  EXPECT_EQ(delegate->dismissed, 1);
  EXPECT_FALSE(root->presentedViewController());
  EXPECT_FALSE(sheet->popoverPresentationController());  // only popovers have one
}

}  // namespace
}  // namespace ostrel::platform

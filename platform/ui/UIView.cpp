/*
 * Implements the view model's geometry, hierarchy, centring constraints, geometry observation and
 * instant animations. Every frame or bounds change goes through geometryChanged. That method
 * resizes subviews by their autoresizing masks, reapplies the constraints held by each subview and
 * then calls the observers. Each nested setFrame repeats the same chain further down the tree.
 * Views hold their subviews strongly and their superview weakly, and convertToScreen climbs that
 * chain. A constraint is listed on its first view only while it is active.
 */
#include "platform/ui/UIView.h"

#include <algorithm>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadCheck.h"
#include "platform/ui/UIWindow.h"

namespace ostrel::platform {

// Activating a constraint lists it on its first view and applies it at once; deactivating removes
// it. If the first view is gone, only the flag changes.
void NSLayoutConstraint::setActive(bool active) {
  if (active_ == active) return;
  active_ = active;
  auto view = first_.view.lock();
  if (!view) return;
  if (active) {
    view->constraints_.push_back(shared_from_this());
    apply();
  } else {
    std::erase(view->constraints_, shared_from_this());
  }
}

void NSLayoutConstraint::apply() const {
  auto view = first_.view.lock();
  auto other = second_.view.lock();
  if (!view || !other) return;
  auto parent = view->superview();
  // The other view's centre, in the coordinates of the first view's superview.
  CGPoint centre;
  if (other == parent) {
    centre = {other->bounds().origin.x + other->bounds().size.width / 2,
              other->bounds().origin.y + other->bounds().size.height / 2};
  } else if (parent && other->superview() == parent) {
    centre = {other->frame().midX(), other->frame().midY()};
  } else {
    CGRect screen = other->convertToScreen(other->bounds());
    // With no superview, the offset stays zero, so the centre is left in screen coordinates.
    CGRect parentScreen = parent ? parent->convertToScreen(parent->bounds()) : CGRect{};
    centre = {screen.midX() - parentScreen.minX(), screen.midY() - parentScreen.minY()};
  }
  CGRect f = view->frame();
  if (first_.axis == LayoutAxis::centerX) f.origin.x = centre.x - f.size.width / 2;
  if (first_.axis == LayoutAxis::centerY) f.origin.y = centre.y - f.size.height / 2;
  // Calls setFrame only on a real change, which avoids observer calls and a relayout of the view's
  // subviews when it is already centred.
  if (f != view->frame()) view->setFrame(f);
}

std::shared_ptr<NSLayoutConstraint> constraint(const LayoutAnchor& anchor, const LayoutAnchor& equalTo) {
  return std::make_shared<NSLayoutConstraint>(anchor, equalTo);
}

// Bounds start at origin zero with the frame's size.
UIView::UIView(CGRect frame) : frame_(frame), bounds_{{0, 0}, frame.size} {}

UIView::~UIView() = default;

void UIView::setFrame(CGRect frame) {
  OSTREL_MAIN_THREAD_ONLY("UIView::setFrame");
  // The old size decides in geometryChanged whether subviews must be resized. setFrame keeps the
  // bounds origin and copies only the size.
  CGSize old = bounds_.size;
  frame_ = frame;
  bounds_.size = frame.size;
  geometryChanged("frame", old);
}

void UIView::setBounds(CGRect bounds) {
  OSTREL_MAIN_THREAD_ONLY("UIView::setBounds");
  CGSize old = bounds_.size;
  bounds_ = bounds;
  // Keeps the frame's centre fixed. A frame (0,0,100,50) given bounds 60x30 becomes (20,10,60,30).
  frame_.origin.x += (frame_.size.width - bounds.size.width) / 2;
  frame_.origin.y += (frame_.size.height - bounds.size.height) / 2;
  frame_.size = bounds.size;
  geometryChanged("bounds", old);
}

void UIView::geometryChanged(const std::string& key, CGSize oldSize) {
  // Subviews follow first, inside the change; observers hear of it after,
  // as with the platform's key-value notifications.
  if (oldSize != bounds_.size) resizeSubviews(oldSize);
  layoutSubviews();
  // Observers may add or remove observers; call a snapshot.
  std::erase_if(observers_, [](const Observer& o) { return o.owner.expired(); });
  std::vector<Observer> current = observers_;
  auto self = shared_from_this();
  for (auto& o : current) {
    auto owner = o.owner.lock();
    if (owner) o.block(*this, key);
  }
}

void UIView::resizeSubviews(CGSize oldSize) {
  // A width change from 100 to 160 with FlexibleLeftMargin|FlexibleWidth gives part = 60/2 = 30,
  // so x grows by 30 and width by 30. A flexible right margin counts toward n but moves nothing.
  CGFloat dw = bounds_.size.width - oldSize.width;
  CGFloat dh = bounds_.size.height - oldSize.height;
  for (auto& sub : std::vector(subviews_)) {
    unsigned m = sub->autoresizingMask();
    // Subviews with no mask, or that do not translate their mask, keep their frames.
    if (m == UIViewAutoresizingNone || !sub->translatesAutoresizingMaskIntoConstraints()) continue;
    CGRect f = sub->frame();
    // Shares the change among the flexible parts of each axis.
    auto share = [](CGFloat delta, bool a, bool b, bool c, CGFloat& pos, CGFloat& size) {
      int n = a + b + c;
      if (n == 0) return;
      CGFloat part = delta / n;
      if (a) pos += part;
      if (b) size += part;
    };
    share(dw, m & UIViewAutoresizingFlexibleLeftMargin, m & UIViewAutoresizingFlexibleWidth,
          m & UIViewAutoresizingFlexibleRightMargin, f.origin.x, f.size.width);
    share(dh, m & UIViewAutoresizingFlexibleTopMargin, m & UIViewAutoresizingFlexibleHeight,
          m & UIViewAutoresizingFlexibleBottomMargin, f.origin.y, f.size.height);
    if (f != sub->frame()) sub->setFrame(f);
  }
}

// Only constraints held by direct subviews run here; a view's own constraints run from its
// superview's layout or when they are activated.
void UIView::layoutSubviews() {
  for (auto& sub : std::vector(subviews_))
    for (auto& c : std::vector(sub->constraints_)) c->apply();
}

// Each window inset is reduced by the view's distance from that window edge and clamped at 0. A
// top inset of 47 with the view 20 below the window's top gives 27. An explicit override always
// wins.
UIEdgeInsets UIView::safeAreaInsets() const {
  if (safeAreaOverride_) return *safeAreaOverride_;
  auto win = window();
  if (!win) return {};
  UIEdgeInsets w = win->windowSafeAreaInsets();
  CGRect screen = convertToScreen(bounds_);
  CGRect ws = win->frame();
  UIEdgeInsets out;
  out.top = std::max(0.0, w.top - (screen.minY() - ws.minY()));
  out.left = std::max(0.0, w.left - (screen.minX() - ws.minX()));
  out.bottom = std::max(0.0, w.bottom - (ws.maxY() - screen.maxY()));
  out.right = std::max(0.0, w.right - (ws.maxX() - screen.maxX()));
  return out;
}

void UIView::addSubview(const std::shared_ptr<UIView>& view) { insertSubview(view, subviews_.size()); }

void UIView::insertSubview(const std::shared_ptr<UIView>& view, std::size_t index) {
  // A null view or the view itself is ignored. The view is detached from any old superview (maybe
  // this one) before the index is clamped, so the clamp sees the shortened list.
  if (!view || view.get() == this) return;
  view->removeFromSuperview();
  index = std::min(index, subviews_.size());
  subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
  view->superview_ = weak_from_this();
}

void UIView::removeFromSuperview() {
  OSTREL_MAIN_THREAD_ONLY("UIView::removeFromSuperview");
  auto parent = superview_.lock();
  superview_.reset();
  if (!parent) return;
  // Holds the view alive while it is erased, in case the parent's list held its last reference.
  auto keep = shared_from_this();
  std::erase(parent->subviews_, keep);
}

std::shared_ptr<UIWindow> UIView::window() const {
  auto parent = superview_.lock();
  // A plain view reports whatever its superview reports, so the chain gives null unless some
  // ancestor's override of window() returns one.
  return parent ? parent->window() : nullptr;
}

// A rect (5,5,10,10) in a view with frame origin (100,200) and bounds origin (0,50) becomes
// (105,155,10,10); each ancestor then adds its own offset.
CGRect UIView::convertToScreen(CGRect rect) const {
  CGRect out = rect;
  out.origin.x -= bounds_.origin.x;
  out.origin.y -= bounds_.origin.y;
  out.origin.x += frame_.origin.x;
  out.origin.y += frame_.origin.y;
  if (auto parent = superview_.lock()) return parent->convertToScreen(out);
  return out;
}

std::uint64_t UIView::addGeometryObserver(const std::shared_ptr<void>& owner, GeometryObserver observer) {
  // Ids start at 1 and only increase. Removal is by id, and an entry also lapses when its owner
  // dies.
  auto id = nextObserver_++;
  observers_.push_back(Observer{id, owner, std::move(observer)});
  return id;
}

void UIView::removeGeometryObserver(std::uint64_t id) {
  std::erase_if(observers_, [&](const Observer& o) { return o.id == id; });
}

std::size_t UIView::geometryObserverCount() const {
  // Counts only live owners. Dead entries stay in the list until the next geometry change drops
  // them.
  return std::count_if(observers_.begin(), observers_.end(), [](const Observer& o) { return !o.owner.expired(); });
}

bool UIView::endEditing(bool force) {
  bool any = false;
  // Placing `any` after the call makes every subview end editing even after one has returned true.
  for (auto& sub : std::vector(subviews_)) any = sub->endEditing(force) || any;
  return any;
}

// Animations run at once. The completion is always queued with true, even for a zero duration, and
// a negative duration counts as 0.
void UIView::animate(double duration, const std::function<void()>& animations, std::function<void(bool)> completion) {
  if (animations) animations();
  if (!completion) return;
  DispatchQueue::main()->asyncAfter(seconds(std::max(0.0, duration)),
                                    [completion = std::move(completion)] { completion(true); });
}

void UIView::transition(const std::shared_ptr<UIView>& view, double duration, unsigned long options,
                        const std::function<void()>& animations, std::function<void(bool)> completion) {
  // Options are only recorded here, along with the duration and the main run loop's current time.
  if (view) view->lastAnimation_ = AnimationRecord{duration, options, RunLoop::main().now()};
  animate(duration, animations, std::move(completion));
}

void UIScrollView::setContentOffset(CGPoint offset) {
  OSTREL_MAIN_THREAD_ONLY("UIScrollView::setContentOffset");
  contentOffset_ = offset;
  // The delegate is told on every set, even when the offset is unchanged.
  if (auto d = delegate_.lock()) d->scrollViewDidScroll(*this);
}

Json describeViewTree(const UIView& view) {
  Json node;
  node["kind"] = view.className();
  node["frame"] = toJson(view.frame());
  node["alpha"] = jsonNumber(view.alpha());
  node["hidden"] = view.isHidden();
  // Null when there is no background or hexText gives nothing.
  auto hex = view.backgroundColor() ? view.backgroundColor()->hexText() : std::nullopt;
  node["backgroundColor"] = hex ? Json(*hex) : Json(nullptr);
  node["userInteraction"] = view.isUserInteractionEnabled();
  if (const auto& a = view.lastAnimation())
    node["lastAnimation"] = Json{{"duration", jsonNumber(a->duration)},
                                 {"options", a->options},
                                 {"startedAt", jsonNumber(toMilliseconds(a->startedAt))}};
  view.describe(node);
  Json subs = Json::array();
  // Recurses into subviews in order, so the JSON mirrors the tree.
  for (const auto& sub : view.subviews()) subs.push_back(describeViewTree(*sub));
  node["subviews"] = std::move(subs);
  return node;
}

}  // namespace ostrel::platform

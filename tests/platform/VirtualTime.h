#pragma once

#include <memory>

#include "platform/foundation/RunLoop.h"
#include "platform/sim/SimDevice.h"

namespace ostrel::test {

// The main run loop on a virtual clock, bound to the test's thread, with a
// device to settle and advance it. Leaves the run loop empty afterwards.
class VirtualTime {
 public:
  VirtualTime()
      : clock(std::make_shared<platform::VirtualClock>()),
        device((platform::RunLoop::main().reset(), platform::RunLoop::main().setClock(clock),
                platform::RunLoop::main().bindToCurrentThread(), *platform::DeviceProfile::named("phone")),
               clock) {}
  ~VirtualTime() {
    device.settle();
    platform::RunLoop::main().reset();
  }
  void advance(double ms) { device.advance(platform::milliseconds(ms)); }
  void settle() { device.settle(); }
  double nowMs() const { return platform::toMilliseconds(clock->now()); }

  std::shared_ptr<platform::VirtualClock> clock;
  platform::SimDevice device;
};

}  // namespace ostrel::test

#include "platform/fossil_driver.h"

namespace quelm::platform {

namespace {

// A driver with no ports: Initialise never answers with the signature.
class NoFossilDriver final : public FossilDriver {
 public:
  uint16_t Initialise(uint16_t) override { return 0; }
  void Deinitialise(uint16_t) override {}
  uint16_t Status(uint16_t) override { return 0; }
  void Transmit(uint16_t, uint8_t) override {}
  uint8_t Receive(uint16_t) override { return 0; }
  void SetDtr(uint16_t, bool) override {}
  void PurgeOutput(uint16_t) override {}
  void SetBreak(uint16_t, bool) override {}
  void Flush() override {}
  int InputDescriptor() const override { return -1; }
};

NoFossilDriver no_driver;
FossilDriver* installed_driver = &no_driver;

}  // namespace

FossilDriver& TheFossilDriver() { return *installed_driver; }

void InstallFossilDriver(FossilDriver* driver) { installed_driver = driver != nullptr ? driver : &no_driver; }

}  // namespace quelm::platform

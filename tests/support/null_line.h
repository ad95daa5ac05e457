// A caller's line that is there and keeps its carrier, takes every byte
// without keeping it and never has one to give. The lines of the tests
// extend it by what they change, so a new call of the driver needs one
// default here, not one in each of them.
#pragma once

#include "platform/fossil_driver.h"

namespace quelm::test {

class NullLine : public platform::FossilDriver {
 public:
  uint16_t Initialise(uint16_t) override { return platform::kFossilSignature; }
  void Deinitialise(uint16_t) override {}
  uint16_t Status(uint16_t) override { return platform::kStatusCarrier | platform::kStatusOutputEmpty; }
  void Transmit(uint16_t, uint8_t) override {}
  uint8_t Receive(uint16_t) override { return 0; }
  void SetDtr(uint16_t, bool) override {}
  void PurgeOutput(uint16_t) override {}
  void SetBreak(uint16_t, bool) override {}
  void Flush() override {}
  int InputDescriptor() const override { return -1; }
};

}  // namespace quelm::test

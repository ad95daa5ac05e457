#include "door/supervision/status_line.h"

#include <utility>

namespace quelm {

namespace {

struct StatusLineState {
  std::function<void(uint8_t)> Observer;
};

StatusLineState& State() {
  static StatusLineState state;
  return state;
}

}  // namespace

void ShowStatusPage(uint8_t page) {
  if (State().Observer) State().Observer(page);
}

void SetStatusPageObserver(std::function<void(uint8_t page)> observer) {
  State().Observer = std::move(observer);
}

void ResetStatusLine() { State() = StatusLineState{}; }

}  // namespace quelm

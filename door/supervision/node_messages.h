// Messages from other nodes, shown at every screen clear.
#pragma once

namespace quelm {

void ShowNodeMessages();

}  // namespace quelm

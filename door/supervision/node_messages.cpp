#include "door/supervision/node_messages.h"

namespace quelm {

// Node messages arrive with the paging work; until then there are none.
void ShowNodeMessages() {}

}  // namespace quelm

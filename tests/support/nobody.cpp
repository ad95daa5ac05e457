/*
 * Gives up root's groups first, since after setuid the process could no longer change them.
 */
#include "support/nobody.h"

#include <grp.h>
#include <unistd.h>

namespace quelm::test {

bool BecomeNobody() { return setgroups(0, nullptr) == 0 && setgid(kNoGroup) == 0 && setuid(kNobody) == 0; }

}  // namespace quelm::test

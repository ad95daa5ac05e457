// The unprivileged user that tests run parts of themselves as, where root
// would pass by a permission: nobody, in the group nogroup, as
// `setpriv --reuid=nobody --regid=nogroup --clear-groups` makes it.
#pragma once

#include <sys/types.h>

namespace quelm::test {

inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNoGroup = 65534;

// Makes this process nobody, for good (call it in a child): false when the
// system refuses, as it does unless the process is root.
bool BecomeNobody();

}  // namespace quelm::test

// The framework's version, for a door that wants to name it or to check it
// at compile time. It follows the project's version; see door.h for what a
// change of each number promises.
#pragma once

#define QUELM_VERSION_MAJOR 1
#define QUELM_VERSION_MINOR 2
#define QUELM_VERSION_PATCH 0
#define QUELM_VERSION_STRING "1.2.0"

#include "support/program_run.h"

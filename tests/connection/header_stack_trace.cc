#include "server/stack_trace.h"  // first: the header stands alone

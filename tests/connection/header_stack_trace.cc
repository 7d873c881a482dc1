#include "server/http1/stack_trace.h"  // first: the header stands alone

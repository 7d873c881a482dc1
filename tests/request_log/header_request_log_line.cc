#include "logging/request_log_line.h"  // first: the header stands alone

#include "request_log/request_log_line.h"  // first: the header stands alone

#include "request_log/request_logger.h"  // first: the header stands alone

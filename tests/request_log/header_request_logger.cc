#include "logging/request_logger.h"  // first: the header stands alone

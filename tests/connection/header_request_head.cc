#include "server/http1/request_head.h"  // first: the header stands alone

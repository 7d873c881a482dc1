#include "server/request_head.h"  // first: the header stands alone

#include "server/request_body.h"  // first: the header stands alone

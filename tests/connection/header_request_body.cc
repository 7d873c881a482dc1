#include "server/http1/request_body.h"  // first: the header stands alone

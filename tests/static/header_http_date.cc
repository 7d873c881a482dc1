#include "server/http1/http_date.h"  // first: the header stands alone

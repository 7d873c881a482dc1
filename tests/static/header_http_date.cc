#include "server/http_date.h"  // first: the header stands alone

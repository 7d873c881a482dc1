#include "server/files/http_date.h"  // first: the header stands alone

#include "server/http1/connection.h"  // first: the header stands alone

#include "server/connection.h"  // first: the header stands alone

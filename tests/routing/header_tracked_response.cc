#include "server/routing/tracked_response.h"  // first: the header stands alone

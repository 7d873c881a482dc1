#include "server/routing/router.h"  // first: the header stands alone

#include "server/routing/context.h"  // first: the header stands alone

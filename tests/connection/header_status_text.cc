#include "server/routing/status_text.h"  // first: the header stands alone

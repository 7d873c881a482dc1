#include "server/status_text.h"  // first: the header stands alone

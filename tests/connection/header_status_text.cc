#include "server/http1/status_text.h"  // first: the header stands alone

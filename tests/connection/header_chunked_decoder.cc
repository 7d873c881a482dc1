#include "server/http1/chunked_decoder.h"  // first: the header stands alone

#include "server/chunked_decoder.h"  // first: the header stands alone

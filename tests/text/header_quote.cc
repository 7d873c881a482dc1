#include "text/quote.h"  // first: the header stands alone

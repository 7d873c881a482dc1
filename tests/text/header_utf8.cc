#include "text/utf8.h"  // first: the header stands alone

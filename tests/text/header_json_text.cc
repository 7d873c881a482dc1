#include "text/json_text.h"  // first: the header stands alone

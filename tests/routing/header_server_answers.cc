#include "server/server_answers.h"  // first: the header stands alone

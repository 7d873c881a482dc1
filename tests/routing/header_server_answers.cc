#include "server/routing/server_answers.h"  // first: the header stands alone

#include "server/answer_writer.h"  // first: the header stands alone

#include "server/http1/answer_writer.h"  // first: the header stands alone

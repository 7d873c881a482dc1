#include "cmd/main/templates.h"

namespace guestbook {

std::shared_ptr<const Templates> newTemplate() { return std::make_shared<const Templates>(); }

}  // namespace guestbook

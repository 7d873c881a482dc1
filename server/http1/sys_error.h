#pragma once
// The operating system's reason for a failure, as it appears in this server's messages.

#include <string>

namespace web {

/// The system's reason for errno value `err`, in lower case: "address already in use".
std::string systemReason(int err);

}  // namespace web

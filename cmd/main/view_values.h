#pragma once
// The guestbook's records as template values. The values refer to the texts of the records
// they are made from, which must outlive them; their arrays live in the arena.

#include "cmd/main/store.h"
#include "template/value.h"

namespace guestbook {

/// Record Entry: Name, Message, Id.
tmpl::Value entryValue(const Entry& entry, tmpl::ValueArena& arena);
/// Record Data: Entries, a list of Entry records in order.
tmpl::Value dataValue(const Data& data, tmpl::ValueArena& arena);
/// Record FormData: Values and Errors, maps from field name to text.
tmpl::Value formDataValue(const FormData& form, tmpl::ValueArena& arena);
/// Record Page: Data and Form.
tmpl::Value pageValue(const Page& page, tmpl::ValueArena& arena);

}  // namespace guestbook

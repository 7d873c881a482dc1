// POST "/guestbook": adds an entry, then answers with a fresh form followed by the new entry.
#include "cmd/main/routes.h"
#include "cmd/main/store.h"
#include "cmd/main/view_values.h"

namespace guestbook {

asio::awaitable<web::Error> handleAddEntry(web::RequestContext& ctx) {
  std::string name = co_await ctx.FormField("name");
  std::string message = co_await ctx.FormField("message");
  // Nothing is validated: every request that reaches the route adds an entry, before either
  // render, so it stays whatever the renders do.
  const Entry entry = appendEntry(std::move(name), std::move(message));

  tmpl::ValueArena arena;
  const FormData form = newFormData();
  const tmpl::Value formValue = formDataValue(form, arena);
  const tmpl::Value newEntryValue = entryValue(entry, arena);
  // A form that does not render is passed over: the answer then holds the entry alone. The
  // first render that succeeds commits status 200; the second one appends its HTML to it.
  (void)co_await ctx.RenderView(200, "form", formValue);
  co_return co_await ctx.RenderView(200, "oob-entry", newEntryValue);
}

}  // namespace guestbook

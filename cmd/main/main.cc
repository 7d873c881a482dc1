// The guestbook server: start-up and wiring.

#include <csignal>

#include "cmd/main/routes.h"
#include "cmd/main/store.h"
#include "cmd/main/templates.h"
#include "request_log/request_logger.h"
#include "server/web_server.h"

int main() {
  // A vanished reader of standard output ends the process, whatever disposition was inherited;
  // client sockets are written with MSG_NOSIGNAL and never raise it.
  std::signal(SIGPIPE, SIG_DFL);

  static web::WebServer server;
  server.use(logging::requestLogger());
  guestbook::resetPage(guestbook::newPage());
  server.setRenderer(guestbook::newTemplate());
  server.addStaticRoute("/css", "css");
  server.addStaticRoute("/images", "images");
  server.addRoute("GET", "/", guestbook::handleIndex);
  server.addRoute("POST", "/guestbook", guestbook::handleAddEntry);
  server.addRoute("DELETE", "/guestbook/:id", guestbook::handleDeleteEntry);
  web::Error e = server.runServer(":1337");
  server.serverLog.fatal(e.text());
}

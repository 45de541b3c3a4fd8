#pragma once
// The HTTP server of `quiltmark serve`, on Boost.Beast and Boost.Asio: one I/O thread per
// io_context, each owning its connections from accept to close and answering their requests
// in order, with every limit a public endpoint needs. Runs until SIGINT or SIGTERM, then
// drains; SIGHUP reads the signing keys again.
#include <functional>
#include <iosfwd>

#include "quiltmark/errors.hpp"
#include "tool/serve/serve_handler.hpp"
#include "tool/serve/serve_options.hpp"

namespace quiltmark::cli {

// Serves until a stop signal and the drain that follows. Says on `err` where it listens
// ("Listening on http://HOST:PORT/") and when it stops. Fails only when it cannot listen.
Status RunServer(const ServerOptions& options, ServeShared& shared, std::ostream& log,
                 std::ostream& err);

}  // namespace quiltmark::cli

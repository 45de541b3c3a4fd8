#pragma once
// The HTTP server of `quiltmark serve`, on Boost.Beast and Boost.Asio: one I/O thread per
// io_context, each owning its connections from accept to close and answering their requests
// in order, with every limit a public endpoint needs. Runs until SIGINT or SIGTERM, then
// drains; SIGHUP reads the signing keys again.
#include <cstddef>
#include <functional>
#include <iosfwd>

#include "quiltmark/errors.hpp"
#include "tool/serve/serve_handler.hpp"
#include "tool/serve/serve_options.hpp"

namespace quiltmark::cli {

// The descriptors the server may hold at once: one per connection and per connection read
// beyond the limit, 3 per I/O thread (Asio's epoll, eventfd and timer), and 32 for the
// listener, the standard streams, the signal pipe and what the libraries open.
std::size_t DescriptorsNeeded(const ServerOptions& options);

// Serves until a stop signal and the drain that follows. Raises the soft limit of open
// descriptors to the hard one, and warns on `err` if it stays below DescriptorsNeeded. Says on
// `err` where it listens ("Listening on http://HOST:PORT/"), when accepting fails (once a
// minute at most) and when it stops. Fails only when it cannot listen.
Status RunServer(const ServerOptions& options, ServeShared& shared, std::ostream& log,
                 std::ostream& err);

}  // namespace quiltmark::cli

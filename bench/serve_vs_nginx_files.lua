-- wrk script for bench/serve_vs_nginx.sh: the pre-made files in turn, each thread from its own
-- place. Arguments: how many files there are, and what follows the number (".svg").
local threads = 0

function setup(thread)
  threads = threads + 1
  thread:set("id", threads)
end

local counter
local count
local suffix

function init(args)
  count = tonumber(args[1])
  suffix = args[2]
  counter = (id * 7919) % count
end

function request()
  counter = counter % count + 1
  return wrk.format("GET", "/v1/new-" .. counter .. suffix)
end

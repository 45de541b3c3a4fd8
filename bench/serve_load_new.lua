-- wrk script for bench/serve_load.sh and bench/serve_vs_nginx.sh: a value the server has not
-- seen in every request. Each wrk thread counts on a prefix of its own; the first argument is
-- what follows the value (".png?size=64"), a second one, when given and not empty, is put in
-- every value, so that runs given different ones ask for different values, and a third one, N,
-- makes each thread count 1..N and start again (for a server of files made beforehand).
local threads = 0

function setup(thread)
  threads = threads + 1
  thread:set("id", threads)
end

local counter = 0
local wrap
local prefix
local suffix

function init(args)
  prefix = "/v1/load-" .. (args[2] or "") .. id .. "-"
  suffix = args[1] or ".svg?size=64"
  wrap = tonumber(args[3] or "")
end

function request()
  counter = counter + 1
  if wrap and counter > wrap then counter = 1 end
  return wrk.format("GET", prefix .. counter .. suffix)
end

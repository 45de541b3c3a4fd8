-- wrk script for bench/serve_load.sh: a value the server has not seen in every request.
-- Each wrk thread counts on a prefix of its own; the first argument is what follows the value
-- (".png?size=64"), and a second one, when given, is put in every value, so that runs given
-- different ones ask for different values.
local threads = 0

function setup(thread)
  threads = threads + 1
  thread:set("id", threads)
end

local counter = 0
local prefix
local suffix

function init(args)
  prefix = "/v1/load-" .. (args[2] or "") .. id .. "-"
  suffix = args[1] or ".svg?size=64"
end

function request()
  counter = counter + 1
  return wrk.format("GET", prefix .. counter .. suffix)
end

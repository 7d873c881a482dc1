-- wrk script: sends 16 pipelined GET requests in one write, to measure the request parser and the
-- framing without a round trip per request.
init = function(args)
  local r = {}
  for i = 1, 16 do
    r[i] = wrk.format("GET", "/nowhere")
  end
  req = table.concat(r)
end

request = function()
  return req
end

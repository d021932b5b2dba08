-- intercept.lua
-- Runs for every page that the browser asks for, before anything is sent to the game. It returns the page and its URL,
-- so it may ask the game for something else, or for nothing at all. This one passes the request on.

return function(request)
  local params = nil
  if request.request_type == "POST" or request.requestquery ~= "" then
    params = assert(loadstring(parse_table_string(request.raw_input_params)))()
  end
  return submit_page(request.request_type, request.requestpath, params)
end

-- chat.lua
-- Runs over the game's answer to every poll for new chat messages. It returns the answer that the browser gets.

return function(page)
  return page.text
end

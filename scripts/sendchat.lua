-- sendchat.lua
-- Runs for every line that the player types into chat. It returns the answer to show in place of the game's, or the
-- empty text to send the line to the game.

return function(request)
  return ""
end

-- process-page.lua
-- Runs over every page that comes from the game, also those that other scripts ask for. The place to note what has
-- happened, with set_state. It returns the page.

return function(page)
  return page.text
end

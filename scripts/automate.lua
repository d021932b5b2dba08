-- automate.lua
-- Runs once the browser's page has been loaded. The place to play on from it, with submit_page. It returns the page
-- that the player is to see.

return function(page)
  return page.text
end

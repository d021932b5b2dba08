-- printer.lua
-- Runs last, over the page on its way to the browser. The place to change how it looks. It returns the page.

return function(page)
  return page.text
end

-- Plain text has no headings: the release underlines the pages' first two levels, = and -.
function Header(h)
  if h.level > 2 then return nil end
  local text = pandoc.utils.stringify(h.content)
  local mark = h.level == 1 and "=" or "-"
  local inlines = h.content:clone()
  inlines:insert(pandoc.LineBreak())
  inlines:insert(pandoc.Str(string.rep(mark, utf8.len(text))))
  return pandoc.Para(inlines)
end

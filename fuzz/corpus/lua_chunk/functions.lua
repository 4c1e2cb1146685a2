-- a game's handler: tables, string work and a closure
local names = {"aoi", "kaede", "ren"}
function onSave(engine, args)
  local parts = {}
  for i, name in ipairs(names) do
    parts[#parts + 1] = string.format("%d:%s", i, name:upper())
  end
  return table.concat(parts, ",")
end
local count = 0
local function counter() count = count + 1; return count end
counter(); counter()
assert(onSave(nil, {file = "slot1.dat"}) == "1:AOI,2:KAEDE,3:REN")
